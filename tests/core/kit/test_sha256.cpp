// The system's SHA-256: the known answers, and the same digest however the
// bytes are cut into pieces.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <string>

#include "kit/tool/Sha256.h"

TEST(Sha256, KnownAnswersAndAnyCutOfTheBytes)
{
    const struct
    {
        std::string strInput;
        const char* pszDigest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strInput);
        CSha256 whole;
        whole.Add(c.strInput.data(), c.strInput.size());
        EXPECT_EQ(whole.HexDigest(), c.pszDigest);
        CSha256 bytewise;
        for (const char ch : c.strInput)
            bytewise.Add(&ch, 1);
        EXPECT_EQ(bytewise.HexDigest(), c.pszDigest);
    }

    // Past the hash's own 64-byte blocks, in uneven pieces, against Qt's.
    std::string strLarge(1'000'003, '\0');
    for (std::size_t i = 0; i < strLarge.size(); ++i)
        strLarge[i] = static_cast<char>((i * 2654435761u) >> 24);
    CSha256 pieces;
    for (std::size_t nPos = 0, nStep = 1; nPos < strLarge.size();
         nPos += nStep, nStep = nStep * 3 % 70001 + 1)
        pieces.Add(strLarge.data() + nPos, std::min(nStep, strLarge.size() - nPos));
    EXPECT_EQ(
        pieces.HexDigest(),
        QCryptographicHash::hash(QByteArrayView(strLarge.data(), static_cast<qsizetype>(strLarge.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .toStdString());
}
