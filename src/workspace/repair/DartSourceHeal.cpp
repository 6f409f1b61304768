#include "workspace/repair/DartSourceHeal.h"

#include "workspace/files/WorkingCopyWalk.h"
#include "workspace/runners/ProjectFolder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qel::DartSourceHeal {

namespace {

// The project's folder with every link resolved, so that what lies below it can be told apart
// from what a link leads to.
struct Root {
    QString canonical; // empty when the folder does not exist

    explicit Root(const QString &projectRoot) : canonical(QFileInfo(projectRoot).canonicalFilePath()) {}

    // The file's place below the root, when no link on the way leads elsewhere.
    std::optional<QString> place(const QString &relativePath) const
    {
        if (canonical.isEmpty())
            return std::nullopt;
        const QString path = canonical + u'/' + relativePath;
        const QFileInfo info(path);
        if (info.isSymLink())
            return std::nullopt;
        const QString parent = info.absolutePath();
        if (QFileInfo(parent).canonicalFilePath() != QDir::cleanPath(parent))
            return std::nullopt;
        return path;
    }
};

// The text of a file below the root, as the rewrite takes it back; none through a link.
std::optional<QString> readDart(const Root &root, const QString &relativePath)
{
    if (!root.place(relativePath))
        return std::nullopt;
    return ProjectFolder(root.canonical).readText(relativePath, maxFileBytes);
}

// Records the repair only when the file's text changes and the new text replaced the one read.
void rewrite(const Root &root, const QString &relativePath, const QString &oldText, const QString &newText,
             const QString &note, ProjectFolder::EarlierText earlier, HealOutcome &outcome)
{
    if (newText == oldText || !root.place(relativePath))
        return;
    const Expected<QString, QString> kept =
        ProjectFolder(root.canonical).replace(relativePath, oldText, newText.toUtf8(), earlier);
    if (!kept)
        return;
    outcome.notes.append(note);
    outcome.paths.append(relativePath);
    if (!kept->isEmpty())
        outcome.kept.append(*kept);
}

void healService(const Root &root, const QString &relativePath, const QString &className, HealOutcome &outcome)
{
    const std::optional<QString> text = readDart(root, relativePath);
    if (!text)
        return;
    const QString declaration = u"class "_s + className + u" {"_s;
    // Without the exact declaration no constructor could be inserted, and the "_api" the calls
    // would be rewritten to would not exist.
    const bool reachesContext = text->contains("Provider.of"_L1) || text->contains("context"_L1);
    if (!reachesContext || !text->contains(declaration) || text->contains(className + u"({ApiClient"_s))
        return;

    QString healed = *text;
    healed.remove(u"import 'package:provider/provider.dart';\n"_s);
    healed.replace(declaration, declaration + u"\n  "_s + className
                                    + u"({ApiClient? api}) : _api = api ?? ApiClient();\n  final ApiClient _api;\n"_s);
    healed.replace(u"Provider.of<ApiClient>(context, listen: false)"_s, u"_api"_s);
    rewrite(root, relativePath, *text, healed, className + u" now takes ApiClient instead of a missing BuildContext"_s,
            ProjectFolder::EarlierText::Replaced, outcome);
}

QString replacementFor(const QString &fileName, const QString &projectRoot)
{
    if (fileName == "main.dart"_L1)
        return reconstructMain(projectRoot);
    if (fileName == "course_detail_screen.dart"_L1)
        return reconstructCourseDetail();
    return stubScreen(className(fileName.chopped(int(qstrlen(".dart")))));
}

} // namespace

bool shouldTry(const QString &issueMessage)
{
    const QString message = issueMessage.toLower();
    const bool namesDart = message.contains(".dart"_L1);
    return message.contains("expected_executable"_L1) || message.contains("missing_digit"_L1)
           || (message.contains("exponential notation"_L1) && namesDart)
           || (message.contains("$(inherited)"_L1) && namesDart) || message.contains("9740eeb"_L1)
           || message.contains("pbxgroup"_L1) || message.contains("...[...]"_L1);
}

HealOutcome apply(const QString &projectRoot)
{
    HealOutcome outcome;
    const Root root(projectRoot);
    // A "lib" that is a link leads out of the project: it is not walked.
    if (!root.place(u"lib"_s) || !QFileInfo(root.canonical + u"/lib"_s).isDir())
        return outcome;

    walkWorkingCopy(
        root.canonical + u"/lib"_s,
        [&](const WalkEntry &entry) {
            if (entry.info.isSymLink() || !entry.info.isFile() || entry.info.suffix() != "dart"_L1)
                return WalkStep::Continue;
            const QString relativePath = u"lib/"_s + entry.relativePath;
            const std::optional<QString> text = readDart(root, relativePath);
            if (!text || !looksLikeXcodeDump(*text))
                return WalkStep::Continue;
            // Replaced whole: what stood there is kept.
            rewrite(root, relativePath, *text, replacementFor(entry.info.fileName(), root.canonical),
                    u"Restored "_s + relativePath + u" — it contained Xcode project.pbxproj, not Dart"_s,
                    ProjectFolder::EarlierText::Kept, outcome);
            return WalkStep::Continue;
        },
        HiddenEntries::Include);

    healService(root, u"lib/services/course_service.dart"_s, u"CourseService"_s, outcome);
    healService(root, u"lib/services/progress_service.dart"_s, u"ProgressService"_s, outcome);
    outcome.changed = !outcome.notes.isEmpty();
    return outcome;
}

} // namespace qel::DartSourceHeal
