#include "support/ImageChanges.h"

#include <chrono>
#include <filesystem>
#include <ostream>

#include <QDateTime>
#include <QFile>

#include "kit/File.h"
#include "support/TestFiles.h"

namespace {
constexpr qint64 MIB = 1 << 20;

void OverwriteHeadAndTail(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    if (!f.open(QIODevice::ReadWrite))
        return;
    const qint64 nSize = f.size();
    f.write(QByteArray(static_cast<qsizetype>(std::min(nSize, MIB)), 'z'));
    if (nSize > 2 * MIB && f.seek(nSize - MIB))
        f.write(QByteArray(MIB, 'y'));
}

void Append(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    if (f.open(QIODevice::Append))
        f.write("xx", 2);
}

void TruncateToHalf(const std::string& strPath)
{
    const QString strName = QString::fromStdString(strPath);
    QFile::resize(strName, QFile(strName).size() / 2);
}

void RenameACopyOverIt(const std::string& strPath)
{
    // The same bytes under a new file: whoever opens the name next gets a file
    // this transfer never read.
    std::error_code ec;
    std::filesystem::copy_file(strPath, strPath + ".new", std::filesystem::copy_options::overwrite_existing,
                               ec);
    std::filesystem::rename(strPath + ".new", strPath, ec);
}

void ChmodToItsOwnMode(const std::string& strPath)
{
    const QString strName = QString::fromStdString(strPath);
    const QFileDevice::Permissions mode = QFile::permissions(strName);
#ifdef _WIN32
    // Windows leaves a file's times alone when its attributes are set to what
    // they are: read-only and back, as attrib +r then -r would.
    QFile::setPermissions(strName, mode & ~(QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                            QFileDevice::WriteGroup | QFileDevice::WriteOther));
#endif
    QFile::setPermissions(strName, mode);
}

void TouchAccessTime(const std::string& strPath)
{
    QFile f(QString::fromStdString(strPath));
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileAccessTime);
}
} // namespace

const std::vector<SImageChange>& ImageChanges()
{
    static const std::vector<SImageChange> ROWS = {
        {"OverwrittenInPlace", OverwriteHeadAndTail, true, true},
        {"AppendedTo", Append, true, true},
        {"Truncated", TruncateToHalf, true, true},
        {"RenamedOver", RenameACopyOverIt, true, true},
        {"ChmodToItsOwnMode", ChmodToItsOwnMode, false, false},
        // A writer's open, where times are set through a handle.
        {"AccessTimeTouched", TouchAccessTime, true, false},
    };
    return ROWS;
}

bool MakeImageChange(const SImageChange& change, const std::string& strPath)
{
    SFileStamp before;
    if (CFile::StampAt(strPath, before) != 0)
        return false;
    // Long enough for several ticks of the coarsest clock a file system keeps.
    const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < tGiveUp) {
        change.pChange(strPath);
        SFileStamp now;
        if (CFile::StampAt(strPath, now) != 0 || now != before)
            return true;
    }
    return false;
}

void PrintTo(const SImageChange& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}
