// Speech model catalogue, configuration, download and the local engine.
#pragma once

namespace kavo::speech_models {}
