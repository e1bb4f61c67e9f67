// The holder of one editor video buffer.

#include <gtest/gtest.h>

#include "Generic/GenericVideoBufferWrapper.h"
#include "SimHost.h"

namespace {

using simhost::SimVideoBuffer;

TEST(VideoBufferWrapper, HoldsTheBufferFromAttachUntilItIsGivenBack)
{
    // Held by a raw pointer because the wrapper counts its own references, starting at one; the
    // final Release frees it.
    auto* wrapper = new GenericVideoBufferWrapper;
    auto buffer = simhost::make<SimVideoBuffer>(48, 2, 256);
    EXPECT_FALSE(wrapper->IsInUse());
    ASSERT_TRUE(wrapper->TryClaim());
    EXPECT_FALSE(wrapper->TryClaim()); // a claimed wrapper is nobody else's
    wrapper->Reset();
    EXPECT_TRUE(wrapper->IsInUse()); // a reset keeps the claim
    EXPECT_EQ(wrapper->GetBufferFormat(), kGenericBufferFormat_None);

    wrapper->AttachHostBuffer(buffer.get());
    wrapper->Lock();
    // Attaching took a reference next to the test's own.
    EXPECT_EQ(buffer->refCount(), 2u);
    // Attach and Lock together tell the buffer only once that it is taken.
    EXPECT_EQ(buffer->states(), std::vector<int32_t>{HWSDK::kVideoBufferTaken});
    wrapper->DetachHostBuffer();
    EXPECT_EQ(buffer->states(),
              (std::vector<int32_t>{HWSDK::kVideoBufferTaken, HWSDK::kVideoBufferReturned}));
    EXPECT_EQ(buffer->lastProgress(), HWSDK::kVideoBufferDone);
    EXPECT_EQ(buffer->refCount(), 1u);
    EXPECT_EQ(wrapper->GetHostBuffer(), nullptr);
    // Detaching also ends the claim, so the wrapper can be claimed again without a separate call.
    EXPECT_FALSE(wrapper->IsInUse());
    EXPECT_EQ(wrapper->Release(), 0u);
}

TEST(VideoBufferWrapper, ASecondAttachGivesTheFirstBufferBackAndTheLastReleaseTheHeldOne)
{
    auto* wrapper = new GenericVideoBufferWrapper;
    auto first = simhost::make<SimVideoBuffer>(48, 2, 256);
    auto second = simhost::make<SimVideoBuffer>(48, 2, 256);
    ASSERT_TRUE(wrapper->TryClaim());
    // Attaching the second buffer must first return the one held, or the editor would never get it
    // back.
    wrapper->AttachHostBuffer(first.get());
    wrapper->AttachHostBuffer(second.get());
    EXPECT_TRUE(first->returned());
    EXPECT_EQ(first->refCount(), 1u);
    // Swapping buffers keeps the claim, unlike an explicit detach.
    EXPECT_TRUE(wrapper->IsInUse());
    EXPECT_EQ(wrapper->AddRef(), 2u);
    EXPECT_EQ(wrapper->Release(), 1u);
    // Dropping an extra reference leaves the held buffer alone; it goes back only when the count
    // reaches zero.
    EXPECT_FALSE(second->returned());
    EXPECT_EQ(wrapper->Release(), 0u); // freed, and the buffer goes back
    EXPECT_TRUE(second->returned());
    EXPECT_EQ(second->refCount(), 1u);
}

} // namespace
