#include "ProjectsTestSupport.h"

#include "projects/ProjectsStore.h"
#include "service/APIClient.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace qel;
using namespace qel::test;
using namespace Qt::StringLiterals;
using standin::ScriptedReply;
using standin::StandInService;

namespace {

// GoogleTest finds this overload through the argument's namespace and prints a failing case by its
// name instead of dumping its bytes. The constraint keeps it to types with a name member, so other
// types are printed as usual.
template <typename Case>
requires requires(const Case &c)
{
    c.name;
}
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// Expected both for a 401 and for a 500 whose error text speaks of being unauthorized.
const QString kSessionExpired = u"Session expired. Sign out and sign in again."_s;
// Expected when a create reply carries no project id and the reload does not settle which project
// is new.
const QString kIncomplete = u"Created, but response was incomplete."_s;

// Has to match the folder the store writes to. If the two drifted apart, the checks that nothing
// was created would pass without testing anything.
QString projectsRoot()
{
    return QDir::homePath() + u"/QEL-Projects"_s;
}

class ProjectsStoreTest : public SignedInStandInTest
{
protected:
    // Clears the folder here as well as in TearDown, since a run that was cut short may have left
    // working copies that would break the tests expecting no folder.
    void SetUp() override
    {
        SignedInStandInTest::SetUp();
        QDir(projectsRoot()).removeRecursively();
    }

    void TearDown() override
    {
        QDir(projectsRoot()).removeRecursively();
        SignedInStandInTest::TearDown();
    }

    // Built with the fixture, before SetUp runs, and new for each test, so it knows no projects
    // until a test loads them.
    ProjectsStore store{APIClient::shared()};
};

// ---- title inference ----

struct TitleCase {
    const char *name;
    QString prompt;
    QString title;
};

class InferTitleTest : public ::testing::TestWithParam<TitleCase>
{
};

// For "Build a recipe app with login. Use email sign-in." the sentence ends at the full stop
// followed by a blank; dropping "Build a" then leaves "recipe app with login".
TEST_P(InferTitleTest, TakesTheFirstSentenceWithoutALeadingVerbAndArticle)
{
    EXPECT_EQ(ProjectsStore::inferTitle(GetParam().prompt), GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(
    ProjectsStore, InferTitleTest,
    ::testing::Values(
        TitleCase{"first_sentence", u"Build a recipe app with login. Use email sign-in."_s, u"recipe app with login"_s},
        TitleCase{"first_line", u"make the Snake game\nwith levels"_s, u"Snake game"_s},
        TitleCase{"crlf_and_blank_lines", u"\r\n\r\nCreate the shop\r\nmore"_s, u"shop"_s},
        TitleCase{"unicode_line_separator", u"Generate a blog\u2028with comments"_s, u"blog"_s},
        TitleCase{"full_stop_in_a_number", u"Create an app for release 2.0 of my store"_s,
                  u"app for release 2.0 of my store"_s},
        TitleCase{"full_stop_in_a_word", u"a Next.js todo list"_s, u"a Next.js todo list"_s},
        TitleCase{"sentence_after_a_word_with_a_full_stop", u"Build a Next.js shop. Use Stripe."_s, u"Next.js shop"_s},
        TitleCase{"ellipsis_ends_a_sentence", u"Make a game... with levels"_s, u"game"_s},
        TitleCase{"verb_without_article", u"Build recipe app"_s, u"Build recipe app"_s},
        TitleCase{"article_run_into_a_word", u"Generate another dashboard"_s, u"Generate another dashboard"_s},
        TitleCase{"any_letter_case", u"BUILD THE Tracker"_s, u"Tracker"_s},
        TitleCase{"only_full_stops", u"..."_s, u"..."_s},
        TitleCase{"blank_between_full_stops", u". ."_s, u"New project"_s},
        TitleCase{"empty", QString(), u"New project"_s},
        // A prompt pasted from a broken source: the patterns still match around the lone half.
        TitleCase{"unpaired_surrogate_in_the_title", u"Build a "_s + QChar(0xD83D) + u" shop\nwith login"_s,
                  QChar(QChar::ReplacementCharacter) + u" shop"_s},
        TitleCase{"unpaired_surrogate_after_the_line", u"Create the shop\nmore "_s + QChar(0xDE00), u"shop"_s},
        TitleCase{
            "cut_to_sixty",
            u"Build an inventory tracker for a small bakery that sells bread, cakes and seasonal pastries online"_s,
            u"inventory tracker for a small bakery that sells bread, cakes"_s},
        TitleCase{"cut_counts_characters", QString(u"👩‍👩‍👧"_s).repeated(70),
                  QString(u"👩‍👩‍👧"_s).repeated(60)}),
    CaseName());

// ---- load ----

struct LoadCase {
    const char *name;
    ScriptedReply reply;
    std::optional<QList<ProjectItem>> projects; // absent: the earlier list stays
    // Empty after a load that brought projects; an empty list has a text of its own.
    QString status;
};

class ProjectsLoadTest : public ProjectsStoreTest, public ::testing::WithParamInterface<LoadCase>
{
};

TEST_P(ProjectsLoadTest, ReadsTheListOrKeepsTheEarlierOneWithTheFailure)
{
    // The first load fills the store, so that a failing second load has a list to keep.
    awaitTask(store.load());
    const QList<ProjectItem> earlier = store.projects();
    ASSERT_EQ(earlier, demoProjects());

    standIn().enqueue(kListProjects, GetParam().reply);
    // Created after the first load, so it counts the second alone: one change to busy and one
    // back, also when the load fails.
    QSignalSpy busy(&store, &ProjectsStore::busyChanged);
    awaitTask(store.load());

    EXPECT_EQ(store.projects(), GetParam().projects.value_or(earlier));
    EXPECT_EQ(store.status(), GetParam().status);
    EXPECT_FALSE(store.busy());
    EXPECT_EQ(busy.count(), 2);
}

// An absent list counts as an empty one. One element that is not an object empties the whole
// result, even beside a usable {"id":"a"}, whereas an object with an unusable id is skipped alone:
// the numeric 7, "", "../up", "a/b" and ".qel" all go, and "ok-1.2_x" stays. A null or empty title
// becomes "Untitled", updated_at wins over updatedAt, and a repeated id is kept twice. Failures
// leave the earlier list and change only the status.
INSTANTIATE_TEST_SUITE_P(
    ProjectsStore, ProjectsLoadTest,
    ::testing::Values(
        LoadCase{"empty_list", ScriptedReply::raw(200, R"({"projects":[]})"), QList<ProjectItem>{},
                 u"No projects yet"_s},
        LoadCase{"missing_list", ScriptedReply::raw(200, R"({"items":[]})"), QList<ProjectItem>{},
                 u"No projects yet"_s},
        LoadCase{"one_element_not_an_object", ScriptedReply::raw(200, R"({"projects":[{"id":"a"},"b"]})"),
                 QList<ProjectItem>{}, u"No projects yet"_s},
        LoadCase{"fallbacks_per_field", ScriptedReply::raw(200, R"({"projects":[
                     {"id":7,"title":"numeric id"},
                     {"id":"a","title":null},
                     {"id":"b","title":"","framework":"nextjs"},
                     {"id":"c","title":"C","updatedAt":"later"},
                     {"id":"d","title":"D","updated_at":"first","updatedAt":"second"},
                     {"id":"a","title":"Again"}]})"),
                 QList<ProjectItem>{{u"a"_s, u"Untitled"_s, QString(), QString()},
                                    {u"b"_s, u"Untitled"_s, u"nextjs"_s, QString()},
                                    {u"c"_s, u"C"_s, QString(), u"later"_s},
                                    {u"d"_s, u"D"_s, QString(), u"first"_s},
                                    {u"a"_s, u"Again"_s, QString(), QString()}},
                 QString()},
        LoadCase{"ids_that_cannot_name_a_folder_are_skipped",
                 ScriptedReply::raw(200, R"({"projects":[{"id":""},{"id":"../up"},{"id":"a/b"},{"id":".qel"},
                                                         {"id":"ok-1.2_x"}]})"),
                 QList<ProjectItem>{{u"ok-1.2_x"_s, u"Untitled"_s, QString(), QString()}}, QString()},
        LoadCase{"unauthorized", ScriptedReply::raw(401, ""), std::nullopt, kSessionExpired},
        LoadCase{"server_says_unauthorized", ScriptedReply::raw(500, R"({"error":"UNAUTHORIZED request"})"),
                 std::nullopt, kSessionExpired},
        LoadCase{"server_error", ScriptedReply::raw(503, R"({"error":"Service down"})"), std::nullopt,
                 u"Service down"_s},
        LoadCase{"not_an_object", ScriptedReply::raw(200, R"([1,2])"), std::nullopt, u"Unexpected server response."_s}),
    CaseName());

TEST_F(ProjectsStoreTest, AnEarlierLoadThatEndsLateChangesNothing)
{
    ScriptedReply held = ScriptedReply::held(ScriptedReply::raw(200, R"({"projects":[{"id":"stale"}]})"));
    standIn().enqueue(kListProjects, held);
    auto first = store.load();
    // Without this wait the second load's request could arrive first and take the held reply,
    // which would swap the two roles.
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));

    awaitTask(store.load());
    ASSERT_EQ(store.projects(), demoProjects());
    // The older reply now arrives after the newer list is in place.
    standIn().releaseHeld();
    // Awaiting the first task ensures the late reply was dealt with before the list is checked;
    // otherwise the check could pass too early.
    awaitTask(std::move(first));
    EXPECT_EQ(store.projects(), demoProjects());
    EXPECT_FALSE(store.busy());
}

// ---- create ----

TEST_F(ProjectsStoreTest, ACreatedProjectGoesFirstWithAWorkingCopyMadeOnThisComputer)
{
    awaitTask(store.load());
    // Starts after the load, so the zero below shows that a successful create never touches the
    // status.
    QSignalSpy status(&store, &ProjectsStore::statusChanged);

    const std::optional<ProjectItem> created = awaitTask(store.create(u"Bakery"_s, u"auto"_s));

    ASSERT_TRUE(created);
    EXPECT_EQ(created->title(), u"Bakery"_s);
    EXPECT_EQ(created->framework(), u"auto"_s) << "a title that names no stack leaves it to the first prompt";
    // The two demo projects plus the new one.
    EXPECT_EQ(store.projects().size(), 3);
    EXPECT_EQ(store.projects().constFirst(), *created);
    EXPECT_EQ(status.count(), 0);
    EXPECT_FALSE(store.busy());

    // Compares the whole object, so an additional field in the request would fail too.
    const QJsonObject sent = standIn().requests(kCreateProject).constLast().json;
    EXPECT_EQ(sent, (QJsonObject{{u"title"_s, u"Bakery"_s}, {u"framework"_s, u"auto"_s}}));
    // The project's id names its folder, and the checkout record inside it is the sign that a
    // working copy was made.
    const QJsonObject record =
        QJsonDocument::fromJson(readFile(projectsRoot() + u'/' + created->id() + u"/.qel/checkout.json"_s)).object();
    EXPECT_EQ(record.value("origin"_L1), u"mac_created"_s);
}

struct CreateReplyCase {
    const char *name;
    QByteArray reply;
    // Optional only to compare directly with what create returns. Each case must hold a value,
    // because the test dereferences it.
    std::optional<ProjectItem> created;
};

class CreateReplyTest : public ProjectsStoreTest, public ::testing::WithParamInterface<CreateReplyCase>
{
};

TEST_P(CreateReplyTest, FallsBackToWhatWasSentForMissingFields)
{
    standIn().enqueue(kCreateProject, ScriptedReply::raw(200, GetParam().reply));
    // The sent title and kind differ from those in the replies, so the result shows which side
    // each field came from.
    const std::optional<ProjectItem> created = awaitTask(store.create(u"Sent title"_s, u"sent-kind"_s));

    EXPECT_EQ(created, GetParam().created);
    // Nothing was loaded before, so the created project is the whole list.
    EXPECT_EQ(store.projects(), QList<ProjectItem>{*GetParam().created});
    EXPECT_TRUE(QFileInfo(projectsRoot() + u'/' + GetParam().created->id() + u"/.qel/checkout.json"_s).isFile());
    EXPECT_EQ(store.status(), QString());
}

// A missing or null title falls back to the sent one, and a missing framework to the sent kind.
// The time has no fallback: only updated_at is read here, while loading the list also accepts
// updatedAt.
INSTANTIATE_TEST_SUITE_P(
    ProjectsStore, CreateReplyTest,
    ::testing::Values(CreateReplyCase{"only_an_id", R"({"project":{"id":"p-new"}})",
                                      ProjectItem(u"p-new"_s, u"Sent title"_s, u"sent-kind"_s, QString())},
                      CreateReplyCase{"every_field",
                                      R"({"project":{"id":"p-2","title":"T","framework":"nextjs","updated_at":"u"}})",
                                      ProjectItem(u"p-2"_s, u"T"_s, u"nextjs"_s, u"u"_s)},
                      CreateReplyCase{"camel_case_time_is_not_read",
                                      R"({"project":{"id":"p-3","title":null,"updatedAt":"u"}})",
                                      ProjectItem(u"p-3"_s, u"Sent title"_s, u"sent-kind"_s, QString())}),
    CaseName());

TEST_F(ProjectsStoreTest, AFailedCreateShowsTheErrorAndChangesNothingElse)
{
    awaitTask(store.load());
    standIn().enqueue(kCreateProject, ScriptedReply::raw(402, R"({"error":"Project limit reached"})"));

    EXPECT_EQ(awaitTask(store.create(u"T"_s, u"auto"_s)), std::nullopt);
    EXPECT_EQ(store.status(), u"Project limit reached"_s);
    EXPECT_EQ(store.projects(), demoProjects());
    // The folder was cleared in SetUp, so its absence shows that a refused create prepares nothing
    // on disk.
    EXPECT_FALSE(QFileInfo::exists(projectsRoot()));
    EXPECT_FALSE(store.busy());
}

TEST_F(ProjectsStoreTest, AnIdThatCannotNameAFolderIsRefused)
{
    awaitTask(store.load());
    standIn().enqueue(kCreateProject, ScriptedReply::raw(200, R"({"project":{"id":"../../escape"}})"));

    EXPECT_EQ(awaitTask(store.create(u"T"_s, u"auto"_s)), std::nullopt);
    // The status says the project was created, because the service did accept it; the store just
    // neither lists it nor gives it a folder.
    EXPECT_EQ(store.status(), u"Created, but the service gave the project an id that cannot name a local folder."_s);
    EXPECT_EQ(store.projects(), demoProjects());
    EXPECT_FALSE(QFileInfo::exists(projectsRoot()));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + u"/escape"_s));
}

// A reply without a project id: the reload decides, and only an unseen id is the new project.
struct IncompleteCase {
    const char *name;
    // Decides whether the store has known ids to compare the reload with.
    bool loadFirst;
    std::function<void(StandInService &)> meanwhile; // what the service holds by the reload
    bool opensTheNewProject;
    QString status;
};

class IncompleteCreateTest : public ProjectsStoreTest, public ::testing::WithParamInterface<IncompleteCase>
{
};

TEST_P(IncompleteCreateTest, OpensOnlyAProjectTheReloadRevealsAsNew)
{
    if (GetParam().loadFirst)
        awaitTask(store.load());
    // Runs after the first load and before the create, so whatever it adds is unseen by the store
    // but present at the reload.
    GetParam().meanwhile(standIn());
    standIn().enqueue(kCreateProject, ScriptedReply::raw(200, R"({"ok":true})"));

    const std::optional<ProjectItem> created = awaitTask(store.create(u"T"_s, u"auto"_s));

    if (GetParam().opensTheNewProject) {
        ASSERT_TRUE(created);
        EXPECT_EQ(created->id(), u"fresh"_s);
    } else {
        EXPECT_EQ(created, std::nullopt);
    }
    EXPECT_EQ(store.status(), GetParam().status);
    // The reload is one request, and the optional first load another: 2 with it, 1 without.
    EXPECT_EQ(standIn().count(kListProjects), GetParam().loadFirst ? 2 : 1);
    EXPECT_FALSE(QFileInfo::exists(projectsRoot())) << "no working copy is prepared for a found project";
    EXPECT_FALSE(store.busy());
}

const auto addFresh = [](StandInService &s) {
    s.state().addProject(u"demo@example.com"_s, {u"fresh"_s, u"T"_s, u"flutter"_s, QString()});
};

// With no earlier list every id would look new, so "fresh" is not opened although the reload
// contains it. When the reload itself fails, the status still tells of the incomplete create and
// not of the reload's "down".
INSTANTIATE_TEST_SUITE_P(ProjectsStore, IncompleteCreateTest,
                         ::testing::Values(IncompleteCase{"new_id_after_reload", true, addFresh, true, QString()},
                                           IncompleteCase{"no_new_id", true, [](StandInService &) {}, false,
                                                          kIncomplete},
                                           IncompleteCase{"list_never_loaded", false, addFresh, false, kIncomplete},
                                           IncompleteCase{"reload_fails", true,
                                                          [](StandInService &s) {
                                                              addFresh(s);
                                                              // Queued after the first load has finished, so it is
                                                              // the reload that fails.
                                                              s.enqueue(kListProjects,
                                                                        ScriptedReply::raw(503, R"({"error":"down"})"));
                                                          },
                                                          false, kIncomplete}),
                         CaseName());

// ---- create from a prompt ----

TEST_F(ProjectsStoreTest, ABlankPromptSendsNothing)
{
    // Zero changes show that the flow is refused before it starts, rather than started and ended.
    QSignalSpy creating(&store, &ProjectsStore::creatingChanged);
    // The prompt holds nothing but blanks, and the usable title hint does not make up for that.
    EXPECT_EQ(awaitTask(store.createFromPrompt(u" \n\t "_s, u"Title"_s, QString())), std::nullopt);
    EXPECT_EQ(store.status(), u"Describe what you want to build."_s);
    EXPECT_EQ(creating.count(), 0);
    EXPECT_EQ(standIn().count(kCreateProject), 0);
}

struct PromptCase {
    const char *name;
    QString titleHint;
    QString framework;
    QString sentTitle;
    QString sentFramework;
};

class CreateFromPromptTest : public ProjectsStoreTest, public ::testing::WithParamInterface<PromptCase>
{
};

TEST_P(CreateFromPromptTest, SendsTheTitleAndKindAndReturnsTheTrimmedPrompt)
{
    QStringList phases;
    // Records the phase at each change, so the comparison below checks the order and the number of
    // phases, including the final empty one that ends the flow.
    QObject::connect(&store, &ProjectsStore::createPhaseChanged, &store, [&] { phases.append(store.createPhase()); });

    const auto created =
        awaitTask(store.createFromPrompt(u"  Build a bakery shop.\n"_s, GetParam().titleHint, GetParam().framework));

    ASSERT_TRUE(created);
    // The prompt comes back trimmed but otherwise whole; the dropped verb and article affect the
    // title alone.
    EXPECT_EQ(created->prompt, u"Build a bakery shop."_s);
    const QJsonObject sent = standIn().requests(kCreateProject).constLast().json;
    EXPECT_EQ(sent.value("title"_L1), GetParam().sentTitle);
    EXPECT_EQ(sent.value("framework"_L1), GetParam().sentFramework);
    EXPECT_EQ(phases, (QStringList{u"Creating project…"_s, u"Opening workspace…"_s, QString()}));
    EXPECT_FALSE(store.creating());
}

// A blank hint counts as none, so the title is inferred from the prompt. A real hint is trimmed
// and cut to 120 characters, twice the limit for an inferred title: 200 x's are sent as 120. The
// kind is treated differently: only an empty one becomes "auto", and two blanks are sent as they
// are.
INSTANTIATE_TEST_SUITE_P(
    ProjectsStore, CreateFromPromptTest,
    ::testing::Values(PromptCase{"inferred_title_and_auto_kind", QString(), QString(), u"bakery shop"_s, u"auto"_s},
                      PromptCase{"blank_hint_is_inferred", u" \n "_s, u"nextjs"_s, u"bakery shop"_s, u"nextjs"_s},
                      PromptCase{"hint_is_trimmed", u"  My Bakery  "_s, QString(), u"My Bakery"_s, u"auto"_s},
                      PromptCase{"hint_cut_to_120", QString(200, u'x'), QString(), QString(120, u'x'), u"auto"_s},
                      PromptCase{"blank_kind_is_sent_as_is", QString(), u"  "_s, u"bakery shop"_s, u"  "_s}),
    CaseName());

struct StackCase {
    const char *name;
    QString prompt;
    QString framework;
};

class StandInStackTest : public ProjectsStoreTest, public ::testing::WithParamInterface<StackCase>
{
};

// The stand-in, as the service, picks the stack from the words it is given of the prompt; words that
// name none leave it to the first generation, which reads the prompt itself.
TEST_P(StandInStackTest, PicksTheStackFromThePromptsWords)
{
    // With no hint and no kind, the request carries the inferred title and "auto", so the title's
    // words are what the choice can rest on. "Make a website", for instance, is sent as "website".
    const auto created = awaitTask(store.createFromPrompt(GetParam().prompt, QString(), QString()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->project.framework(), GetParam().framework);
}

// The word "next" alone picks nothing, so "Next steps planner" stays "auto", while "Next.js",
// "nextjs", "React" and "web" each lead to "nextjs".
INSTANTIATE_TEST_SUITE_P(ProjectsStore, StandInStackTest,
                         ::testing::Values(StackCase{"next_js", u"Use Next.js"_s, u"nextjs"_s},
                                           StackCase{"nextjs_in_a_sentence", u"A bakery site in nextjs"_s, u"nextjs"_s},
                                           StackCase{"react", u"A React dashboard"_s, u"nextjs"_s},
                                           StackCase{"web", u"A web shop for shoes"_s, u"nextjs"_s},
                                           StackCase{"website", u"Make a website"_s, u"nextjs"_s},
                                           StackCase{"anything_else", u"A habit tracker"_s, u"auto"_s},
                                           StackCase{"next_alone_is_no_stack", u"Next steps planner"_s, u"auto"_s}),
                         CaseName());

// A word with a full stop in it is no sentence's end: the project is titled from the prompt's words.
TEST_F(ProjectsStoreTest, ANewProjectIsTitledFromThePromptsWords)
{
    const auto created = awaitTask(store.createFromPrompt(u"a Next.js todo list"_s, QString(), QString()));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->project.title(), u"a Next.js todo list"_s);
    EXPECT_EQ(created->project.framework(), u"nextjs"_s);
    // Looks at the service's side as well: the title it stored is the one the store returned.
    EXPECT_EQ(standIn().state().projects(u"demo@example.com"_s).constFirst().title, u"a Next.js todo list"_s);
}

TEST_F(ProjectsStoreTest, AFailedCreateFromPromptEndsTheFlowWithTheError)
{
    standIn().enqueue(kCreateProject, ScriptedReply::raw(500, R"({"error":"No capacity"})"));
    EXPECT_EQ(awaitTask(store.createFromPrompt(u"A shop"_s, QString(), QString())), std::nullopt);
    EXPECT_EQ(store.status(), u"No capacity"_s);
    // The flag and the phase must both be reset on failure too, or the flow would seem to be still
    // running.
    EXPECT_FALSE(store.creating());
    EXPECT_EQ(store.createPhase(), QString());
}

TEST_F(ProjectsStoreTest, AStoreGoneDuringACreateIsLeftAlone)
{
    // A store of its own on the heap, because the fixture's store cannot be destroyed in the
    // middle of a test.
    auto doomed = std::make_unique<ProjectsStore>(APIClient::shared());
    ScriptedReply held = ScriptedReply::held(ScriptedReply::raw(200, R"({"project":{"id":"late"}})"));
    standIn().enqueue(kCreateProject, held);
    auto task = doomed->createFromPrompt(u"A shop"_s, QString(), QString());
    // Makes sure the request has reached the service, so the store goes away while its create
    // awaits the reply.
    ASSERT_TRUE(waitUntil([&] { return standIn().heldCount() == 1; }));

    // Destroyed before the reply is released: the task resumes with no store left to update.
    doomed.reset();
    standIn().releaseHeld();
    // The task outlives its store and still finishes, with no result, although the reply was a
    // success.
    EXPECT_EQ(awaitTask(std::move(task)), std::nullopt);
    // The reply named the project "late", so a working copy made after the store was gone would be
    // found here.
    EXPECT_FALSE(QFileInfo::exists(projectsRoot() + u"/late"_s));
}

} // namespace
