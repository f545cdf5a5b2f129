// Helpers of the app tests: a capture of the stderr lines.
#pragma once

#include "support/stderr_capture.hpp"

namespace kavo::app::test {

using kavo::test::StderrCapture;

}  // namespace kavo::app::test
