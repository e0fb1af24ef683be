// The kit's SHA-256: the published test vectors, and the same digest however
// the bytes are split into pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kit/Sha256.h"

namespace {
std::string Digest(const std::string& str, std::size_t nPiece)
{
    CSha256 hash;
    const auto* p = reinterpret_cast<const std::uint8_t*>(str.data());
    for (std::size_t i = 0; i < str.size(); i += nPiece)
        hash.Add(p + i, std::min(nPiece, str.size() - i));
    return hash.HexDigest();
}
} // namespace

TEST(Sha256, PublishedVectorsWhateverThePieces)
{
    struct SCase
    {
        std::string strInput;
        const char* pszDigest;
    };
    const SCase cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const SCase& c : cases)
        for (const std::size_t nPiece :
             {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1024}, std::size_t{1} << 20}) {
            if (nPiece == 1 && c.strInput.size() > 100000)
                continue;
            EXPECT_EQ(Digest(c.strInput, nPiece), c.pszDigest) << c.strInput.size() << " in " << nPiece;
        }
}

TEST(Sha256, AHashIsSpentByItsDigest)
{
    CSha256 hash;
    hash.Add("abc", 3);
    EXPECT_EQ(hash.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Nothing more can be added to a digest that has been given out.
    hash.Add("abc", 3);
    EXPECT_EQ(hash.Finish(), std::nullopt);
}
