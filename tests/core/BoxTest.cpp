#include "core/crypto/Box.hpp"
#include "core/crypto/Crypto.hpp"

#include <gtest/gtest.h>

namespace {

const SymmetricKey key = *SymmetricKey::fromBytes(std::string(32, '\x07'));

TEST(BoxTest, OpensWhatItSealedAndAddsNonceAndTag) {
    for (std::string plaintext : {std::string(), std::string("x"), std::string(100'000, 'a')}) {
        auto box = Box::seal(plaintext, key);
        ASSERT_TRUE(box);
        EXPECT_EQ(box->size(), plaintext.size() + 28);
        EXPECT_EQ(Box::open(*box, key), plaintext);
    }
}

TEST(BoxTest, EveryFlippedByteFailsToOpen) {
    auto box = *Box::seal("the pairing challenge", key);
    for (std::size_t i = 0; i < box.size(); ++i) {
        std::string damaged = box;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(Box::open(damaged, key)) << "byte " << i;
    }
}

TEST(BoxTest, TooShortOrWrongKeyFails) {
    EXPECT_FALSE(Box::open(std::string(27, '\0'), key));
    EXPECT_FALSE(Box::open("", key));
    auto other = SymmetricKey::random();
    EXPECT_FALSE(Box::open(*Box::seal("secret", key), other));
}

TEST(BoxTest, SealsUnderAFreshNonceEachTime) {
    EXPECT_NE(Box::seal("same", key)->substr(0, 12), Box::seal("same", key)->substr(0, 12));
}

TEST(BoxTest, KeysAreExactly32Bytes) {
    EXPECT_FALSE(SymmetricKey::fromBytes(std::string(31, 'k')));
    EXPECT_FALSE(SymmetricKey::fromBytes(std::string(33, 'k')));
    EXPECT_EQ(SymmetricKey::fromBytes(std::string(32, 'k'))->bytes(), std::string(32, 'k'));
}

TEST(CryptoTest, Sha256HexAndRandom) {
    EXPECT_EQ(Crypto::sha256hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::sha256hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::random(24).size(), 24u);
    EXPECT_NE(Crypto::random(32), Crypto::random(32));
}

}  // namespace
