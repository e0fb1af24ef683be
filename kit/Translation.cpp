#include "kit/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

std::string KitTranslate(const char* pszContext, const char* pszSource, const char* pszDisambiguation)
{
    return QCoreApplication::translate(pszContext, pszSource, pszDisambiguation).toStdString();
}

std::string KitSay(const std::string& strTemplate, std::initializer_list<std::string> parts,
                   std::size_t nMark, std::size_t* pMarkAt)
{
    std::string str;
    for (std::size_t i = 0; i < strTemplate.size(); ++i) {
        const std::size_t nPart =
            strTemplate[i] == '%' && i + 1 < strTemplate.size() ? strTemplate[i + 1] - '0' : 0;
        if (nPart >= 1 && nPart <= parts.size() && nPart <= 9) {
            if (nPart == nMark && pMarkAt)
                *pMarkAt = str.size();
            str += parts.begin()[nPart - 1];
            ++i;
        } else {
            str += strTemplate[i];
        }
    }
    return str;
}

std::string KitDecimalSign()
{
    return KitTranslate("Kit", ".", "decimal separator");
}

namespace {
// Marks the catalogs installed here among any others the program has.
const QString TRANSLATOR_NAME = QStringLiteral("KitTranslation");

// Tried in turn; the first that has the language wins.
QStringList QtCatalogFolders()
{
    QStringList folders;
#ifdef Q_OS_WIN
    // Beside the program: the portable folder and the installed one both carry
    // Debian's catalogs of the same Qt version there.
    folders << QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
#endif
    folders << QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    return folders;
}

// The catalog installed, or null when none of the folders has it.
const QTranslator* Install(const QLocale& locale, const QString& strName, const QStringList& folders)
{
    auto* pTranslator = new QTranslator(QCoreApplication::instance());
    pTranslator->setObjectName(TRANSLATOR_NAME);
    for (const QString& strFolder : folders) {
        // Tries each of the locale's UI languages in turn, "de_DE" then "de".
        if (pTranslator->load(locale, strName, QStringLiteral("_"), strFolder) &&
            QCoreApplication::installTranslator(pTranslator))
            return pTranslator;
    }
    delete pTranslator;
    return nullptr;
}
} // namespace

bool KitInstallTranslations(const QLocale& locale)
{
    if (!QCoreApplication::instance())
        return false;
    // English is the source: where English comes first nothing is loaded, so
    // that none of Qt's catalogs (which exist for English too) changes a word.
    // "C" is English whatever LANGUAGE lists, as for every program that
    // follows gettext's rules.
    const QStringList languages = locale.uiLanguages();
    if (locale.language() == QLocale::C || languages.isEmpty())
        return false;
    const QLocale::Language eFirst = QLocale(languages.first()).language();
    if (eFirst == QLocale::English || eFirst == QLocale::C)
        return false;
    const QTranslator* pOwn = Install(locale, QStringLiteral("rescue-client"), {QStringLiteral(":/i18n")});
    if (!pOwn)
        return false;
    // Qt's in the very language of the program's own, never in another: a
    // language the program does not speak keeps Qt's buttons English too, and
    // a list of preferences cannot give the buttons one language and the
    // dialog the next.
    Install(QLocale(pOwn->language()), QStringLiteral("qtbase"), QtCatalogFolders());
    return true;
}

bool KitInstallTranslations()
{
    return KitInstallTranslations(QLocale::system());
}

void KitRemoveTranslations()
{
    if (QCoreApplication* pApp = QCoreApplication::instance())
        for (QTranslator* pTranslator :
             pApp->findChildren<QTranslator*>(TRANSLATOR_NAME, Qt::FindDirectChildrenOnly))
            delete pTranslator; // which uninstalls it
}
