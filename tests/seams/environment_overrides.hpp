#pragma once
// The setting overrides of every test target: a setting named NAME takes the
// value of the environment variable ZELVO_TEST_NAME when it is set
// (ZELVO_TEST_VT_API_BASE, ZELVO_TEST_UI_SCREENSHOT, ...). Linked only into
// the test variants of the programs (zelvo-ti-testbuild, zelvo-ti-ui-testbuild)
// and the test suites; the programs a user runs never install it.

namespace zelvo::test {

// Installs the environment as the process's setting override source; call
// it first thing in main.
void install_environment_overrides();

}  // namespace zelvo::test
