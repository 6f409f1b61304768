#pragma once

namespace qel {

class SheetFrame;
class Workspace;

// The deploy choice sheet's content: what deploying means, a warning while no local build is
// known to have succeeded (it comes and goes while the sheet is open), the masked Vercel token
// field bound to the sheets' draft, and the three deploy buttons over "Cancel". Every button
// closes the sheet first; a deploy button then starts its action with the token as typed. While a
// deploy request is on its way the deploy buttons wait.
namespace DeployChoiceSheet {

void fill(SheetFrame &frame, Workspace &workspace);

} // namespace DeployChoiceSheet
} // namespace qel
