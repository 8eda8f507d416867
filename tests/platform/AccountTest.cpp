#include "platform/process/Account.hpp"

#include <gtest/gtest.h>

TEST(Account, FullNameIsTheFirstGecosField) {
    EXPECT_EQ(Account::fullNameFromGecos("Alice Smith,Room 4,555-0100,,"), "Alice Smith");
    EXPECT_EQ(Account::fullNameFromGecos("Alice Smith"), "Alice Smith");
    EXPECT_EQ(Account::fullNameFromGecos(",,,"), "");
    EXPECT_EQ(Account::fullNameFromGecos(""), "");
}

TEST(Account, FullNameOfThisAccountHasNoOtherFields) {
    EXPECT_EQ(Account::fullName().find(','), std::string::npos);
}
