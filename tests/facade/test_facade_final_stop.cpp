// A final stop of a running processing ends every later creation in the
// process.
#include "facade/FacadeState.h"
#include "tests/facade/FacadeFixture.h"
#include "tests/support/ScopedEnv.h"

using facadetest::FacadeTest;

namespace {

TEST_F(FacadeTest, FinalStopDuringProcessingRefusesEveryLaterCreation) {
    ASSERT_NE(create(), nullptr);
    // Without a run a final stop is not final.
    facade->stopProcessing(false, true);
    EXPECT_FALSE(facade::alldone);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(facade->add(tone("t" + std::to_string(i), false, 200 + 90 * i).c_str()));
    // The analyser hangs until killed, so the run is still on at the stop.
    testsupport::ScopedEnv hang("ORXCORE_HANG", "1");
    ASSERT_TRUE(facade->startProcessing(false, false));
    facade->stopProcessing(false, true);
    EXPECT_TRUE(facade::alldone);
    facade.reset();

    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(getCreateInterfaceError(), 3);
    EXPECT_FALSE(createZQVExtInterface(installRoot().c_str()));
}

}  // namespace
