#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "kit/UnicodeText.h"

// Paths are the program's UTF-8 on every system; QFile takes them to the
// system as it should (a narrow std::ofstream would go through the ANSI code
// page on Windows).

CTempDir::CTempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/rescue-test-XXXXXX");
    dir.setAutoRemove(false);
    m_strPath = KitUtf8FromQString(dir.path());
}

CTempDir::~CTempDir()
{
    QDir(KitQStringFromUtf8(m_strPath)).removeRecursively();
}

std::string CTempDir::MakeFile(const std::string& strName, std::size_t nSize) const
{
    const std::string strPath = File(strName);
    MakeFileAt(strPath, nSize);
    return strPath;
}

void CTempDir::MakeFileAt(const std::string& strPath, std::size_t nSize)
{
    QFile out(KitQStringFromUtf8(strPath));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    constexpr std::size_t CHUNK = 1 << 20;
    QByteArray bytes;
    for (std::size_t nDone = 0; nDone < nSize;) {
        const std::size_t nTake = std::min(CHUNK, nSize - nDone);
        bytes.resize(static_cast<qsizetype>(nTake));
        for (std::size_t i = 0; i < nTake; ++i, ++nDone)
            bytes[static_cast<qsizetype>(i)] = static_cast<char>((nDone * 7 + nDone / 251) & 0xFF);
        out.write(bytes);
    }
}

std::string CTempDir::MakeSparseFile(const std::string& strName, std::uint64_t nSize) const
{
    const std::string strPath = File(strName);
    QFile out(KitQStringFromUtf8(strPath));
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.resize(static_cast<qint64>(nSize));
    return strPath;
}

std::string Sha256Hex(const std::string& strPath)
{
    QFile file(KitQStringFromUtf8(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}
