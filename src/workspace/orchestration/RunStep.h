#pragma once

namespace qel {

// The step of a run on this computer that failed: a repair of that failure checks the project
// again with the same step, never with another command that happens to pass.
enum class RunStep {
    DevServer, // the development server, and the page it serves
    WebBuild,  // the web production build
    Pipeline,  // the device Run pipeline in its mode: the analysis or a build
};

} // namespace qel
