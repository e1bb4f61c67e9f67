// The card's own top-of-frame parameters object.
#include "MuraTransmitterPlugin/Generic_NotifyParams_TOFCallback.h"

#include <gtest/gtest.h>

namespace {

TEST(NotifyParams, AnswersItsTwoInterfacesAndKeepsTheFourValues)
{
    auto* created = new Generic_NotifyParams_TOFCallback();
    HWSDK::INotifyParams_TOFCallback* params = nullptr;
    ASSERT_EQ(created->QueryInterface(HWSDK::IID_INotifyParams_TOFCallback, reinterpret_cast<void**>(&params)),
              ACF_OK);
    void* unknown = nullptr;
    EXPECT_EQ(params->QueryInterface(IID_IACFUnknown, &unknown), ACF_OK);
    // Both interfaces must answer with the same address.
    EXPECT_EQ(unknown, params);
    void* other = &unknown;
    EXPECT_EQ(params->QueryInterface(HWSDK::IID_IVideo_BasicFormat, &other), ACF_E_NOINTERFACE);
    EXPECT_EQ(params->QueryInterface(IID_IACFUnknown, nullptr), ACF_E_POINTER);

    params->SetValues(123456789, 42, 1, 0);
    uint64_t time = 0, count = 0;
    // Starting at -1 shows that the expected 0 in b was really written.
    int32_t a = -1, b = -1;
    EXPECT_EQ(params->GetValues(&time, &count, &a, &b), ACF_OK);
    EXPECT_EQ(time, 123456789u);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    // Null outputs are accepted, so a caller may ask for the count alone.
    EXPECT_EQ(params->GetValues(nullptr, &count, nullptr, nullptr), ACF_OK);

    // The two successful queries hold the only references and the failed ones add none: the count
    // goes from 2 to 1, then 0. This relies on a new object starting at zero.
    EXPECT_EQ(params->Release(), 1u);
    EXPECT_EQ(params->Release(), 0u); // destroyed
}

} // namespace
