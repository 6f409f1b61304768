#pragma once

#include <QCoro/QCoroTask>

namespace qel {

class AlertPresenter;
class DetachedUploads;

// At quit, once DetachedUploads::finish has tried to put the texts only this program holds into
// their projects' backup folders: while the disk has no room for them, the user is asked to make
// room and try again, or to quit without them.
QCoro::Task<> keepHeldTextsAtQuit(DetachedUploads &uploads, AlertPresenter &alerts);

} // namespace qel
