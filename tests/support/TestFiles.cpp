#include "TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

CTempDir::CTempDir()
{
    QTemporaryDir dir(QDir::tempPath() + "/rescue-test-XXXXXX");
    dir.setAutoRemove(false);
    m_strPath = dir.path().toStdString();
}

CTempDir::~CTempDir()
{
    QDir(QString::fromStdString(m_strPath)).removeRecursively();
}

std::string CTempDir::MakeFile(const std::string& strName, std::size_t nSize) const
{
    const std::string strPath = File(strName);
    std::ofstream out(strPath, std::ios::binary);
    for (std::size_t i = 0; i < nSize; ++i)
        out.put(static_cast<char>((i * 7 + i / 251) & 0xFF));
    return strPath;
}

std::string CTempDir::MakeSparseFile(const std::string& strName, std::uint64_t nSize) const
{
    const std::string strPath = File(strName);
    std::ofstream(strPath, std::ios::binary).flush();
    std::filesystem::resize_file(strPath, nSize);
    return strPath;
}

std::string Sha256Hex(const std::string& strPath)
{
    QFile file(QString::fromStdString(strPath));
    if (!file.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex().toStdString();
}
