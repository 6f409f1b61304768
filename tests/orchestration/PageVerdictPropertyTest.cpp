// Random interleavings of what a Next.js project goes through around its live page: Runs whose page
// passes or fails (Run, or Restart Dev while the server is live), the page broken or mended by the
// app's editor, its terminal or another program and then loaded as a preview does, other edits
// saved in the app or made on disk, the poll's mirror of the device job, the chat's "deploy it" and
// hosting requests; through the real workspace with the fake npm against the stand-in. After every
// step: Deploy, "deploy it" and hosting are offered only while the files as they are passed their
// page check, and the Output's header, the session, the device job and Deploy agree.
#include "WebPageRoads.h"

#include "support/PropertyRuns.h"
#include "support/TestCases.h"
#include "workspace/orchestration/DeployOffer.h"
#include "workspace/orchestration/WorkspaceSheets.h"

#include <QDir>

#include <gtest/gtest.h>

#include <random>

using namespace qel;
using namespace qel::test;
using standin::ScriptedReply;

namespace {

struct VerdictStep {
    enum class Kind {
        Run,          // the page mended (two in three) or broken, then the button there: Run or Restart Dev
        PageLoaded,   // the page broken or mended by one of its writers, then loaded
        EditSaved,    // the page or another file edited in the app's editor, then Save
        OutsideWrite, // the terminal or another program changes the page or another file
        Sync,         // poll turns: the device job mirrored into the session
        DeployIt,     // the chat's "deploy it"
        RequestHosting,
    };
    Kind kind = Kind::Sync;
    quint32 pick = 0;
};

using K = VerdictStep::Kind;

const char *const kKindNames[] = {"Run",  "PageLoaded", "EditSaved",     "OutsideWrite",
                                  "Sync", "DeployIt",   "RequestHosting"};

constexpr int kStepsPerSeed = 12;
const QString kNotesPath = u"notes.md"_s;

std::vector<VerdictStep> stepsOf(quint32 seed)
{
    std::mt19937 random(seed);
    std::vector<VerdictStep> steps;
    for (int i = 0; i < kStepsPerSeed; ++i)
        steps.push_back(
            {K(std::uniform_int_distribution<int>(0, int(K::RequestHosting))(random)), quint32(random() % 1000)});
    return steps;
}

class PageVerdictWorld : public WebPageRoad
{
protected:
    // A fresh project whose first Run passed, its server live, deploy offered.
    void begin()
    {
        workspace.reset();
        endAppWideRuns();
        // What the last world's closed window handed over lands before this world sets the
        // service's copy.
        ASSERT_TRUE(waitUntil([this] { return uploads.pendingCount() == 0; }, 30s));
        QDir(projects).removeRecursively();
        standIn().clearScripts();
        // A repair changes no file: what passes or fails stays the steps' doing.
        standIn().setOverride(kCompile,
                              ScriptedReply::events({event(R"({"type":"done","explanation":"Nothing to change."})")}));
        setCloudFiles({{u"package.json"_s, kWebPackage}, {kPagePath, kMendedPage}, {kNotesPath, u"# Notes\n"_s}});
        m_texts = 0;
        open(std::nullopt, u"run"_s);
        if (HasFatalFailure())
            return;
        awaitTask(orchestrator().runBuild(), 120s);
        ASSERT_TRUE(waitUntil([this] { return settled(); }, 60s));
        ASSERT_TRUE(waitUntil([this] { return workspace->deployOffer().holds(); }))
            << workspace->deployOffer().whyOff().toStdString();
        m_passed = true;
        m_known = true;
        m_pageBroken = false;
    }

    // Runs the steps, checking after each; the first thing that does not hold, with the step it
    // followed, or nothing.
    std::optional<std::string> run(const std::vector<VerdictStep> &steps)
    {
        if (std::optional<std::string> broken = check())
            return "after the first Run: " + *broken;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            std::optional<std::string> broken = apply(steps[i]);
            if (!broken && !waitUntil([this] { return settled(); }, 60s))
                broken = "the step never settled";
            if (!broken)
                broken = check();
            if (HasFatalFailure() && !broken)
                broken = "a step could not be taken";
            if (broken)
                return "after step " + std::to_string(i) + " (" + kKindNames[int(steps[i].kind)] + "): " + *broken
                       + " · header: " + header().toStdString() + " · job: " + devices().jobStatus().toStdString()
                       + " · offer: " + workspace->deployOffer().whyOff().toStdString();
        }
        return std::nullopt;
    }

private:
    // A text not written before, broken or not.
    QString pageText(bool broken) { return (broken ? kBrokenPage : kMendedPage) + u"// text %1\n"_s.arg(++m_texts); }
    QString notesText() { return u"# Notes\n\nline %1\n"_s.arg(++m_texts); }

    bool serverLive() const { return LiveRunSession::shared().servesFolder(root()); }

    // A change the app has taken in (its editor, its terminal) or not (another program).
    void changed(ChangeBy writer)
    {
        m_passed = false;
        if (writer == ChangeBy::OtherProgram)
            m_known = false;
        else if (writer == ChangeBy::Terminal)
            m_known = true;
    }

    std::optional<std::string> apply(const VerdictStep &step)
    {
        const quint32 pick = step.pick;
        switch (step.kind) {
        case K::Run:
            return pressRun(pick % 3 == 0);
        case K::PageLoaded: {
            const auto writer = ChangeBy(pick % 3);
            m_pageBroken = (pick / 3) % 2 == 0;
            writePage(writer, pageText(m_pageBroken));
            changed(writer);
            return serverLive() ? load() : std::nullopt;
        }
        case K::EditSaved:
            if (pick % 2 == 0) {
                writeFile(ChangeBy::AppEditor, kNotesPath, notesText());
            } else {
                m_pageBroken = (pick / 2) % 2 == 0;
                writePage(ChangeBy::AppEditor, pageText(m_pageBroken));
            }
            changed(ChangeBy::AppEditor);
            return std::nullopt;
        case K::OutsideWrite: {
            const ChangeBy writer = pick % 2 == 0 ? ChangeBy::Terminal : ChangeBy::OtherProgram;
            if ((pick / 2) % 2 == 0) {
                writeFile(writer, kNotesPath, notesText());
            } else {
                m_pageBroken = (pick / 4) % 2 == 0;
                writePage(writer, pageText(m_pageBroken));
            }
            changed(writer);
            return std::nullopt;
        }
        case K::Sync:
            orchestrator().syncBuildSessionFromDevices();
            waitForPollTurns(1 + int(pick % 3));
            return std::nullopt;
        case K::DeployIt:
            return deployIt();
        case K::RequestHosting:
            return requestHosting();
        }
        return std::nullopt;
    }

    // The page as it is, or broken, then the button the toolbar shows: Restart Dev beside a live
    // server, else Run. The project's files then passed exactly when the page answered.
    std::optional<std::string> pressRun(bool broken)
    {
        if (broken != m_pageBroken) {
            m_pageBroken = broken;
            writePage(ChangeBy::OtherProgram, pageText(broken));
        }
        if (serverLive()) {
            orchestrator().restartWebDev(LiveRunSession::shared());
        } else {
            awaitTask(orchestrator().runBuild(), 120s);
        }
        const bool ended = waitUntil(
            [this] {
                const QString status = session().status();
                return settled() && (status == u"success"_s || status == u"failed"_s);
            },
            120s);
        if (!ended)
            return "the run never ended: " + session().status().toStdString();
        m_known = true;
        m_passed = !m_pageBroken;
        if (m_passed && !waitUntil([this] { return workspace->deployOffer().holds(); }))
            return "a Run whose page answered was not offered for deploy";
        return std::nullopt;
    }

    // The page asked for, as a preview's reload does: an error after the session said "success" is
    // the run's failure, in the header too.
    std::optional<std::string> load()
    {
        const bool wasSuccess = session().status() == u"success"_s;
        const int status = loadPage();
        if (status != (m_pageBroken ? 500 : 200))
            return "the page answered " + std::to_string(status);
        if (status < 400)
            return std::nullopt;
        waitForPollTurns(1);
        if (wasSuccess && (header() != u"failed"_s || devices().jobStatus() != u"failed"_s))
            return "the page answered 500, yet the run is not failed everywhere";
        return std::nullopt;
    }

    std::optional<std::string> deployIt()
    {
        WorkspaceSheets &sheets = state().sheets();
        sheets.setShown(WorkspaceSheet::DeployChoice, false);
        say(u"deploy it"_s);
        // "deploy it" read the disk back first.
        m_known = true;
        const bool shown = sheets.isShown(WorkspaceSheet::DeployChoice);
        sheets.setShown(WorkspaceSheet::DeployChoice, false);
        if (shown != m_passed)
            return shown ? "\"deploy it\" opened the deploy sheet for files that did not pass their check"
                         : "\"deploy it\" refused files that passed their check";
        return std::nullopt;
    }

    std::optional<std::string> requestHosting()
    {
        const int before = standIn().count(kProvision);
        awaitTask(orchestrator().deployRequestHosting());
        m_known = true;
        const int sent = standIn().count(kProvision) - before;
        if (sent != (m_passed ? 1 : 0))
            return std::to_string(sent) + " hosting request(s) for files that " + (m_passed ? "" : "did not ")
                   + "pass their check";
        return std::nullopt;
    }

    std::optional<std::string> check()
    {
        const bool offered = workspace->deployOffer().holds();
        if (toolbar().deployEnabled != offered)
            return std::string("the toolbar's Deploy and the offer disagree");
        if (offered && m_known && !m_passed)
            return std::string("Deploy is offered for files that did not pass their check");
        if (offered && header() != u"success"_s)
            return std::string("Deploy is offered while the Output's header says otherwise");
        if (offered && (session().status() != u"success"_s || devices().jobStatus() != u"success"_s))
            return std::string("Deploy is offered while the session or the device job says otherwise");
        if (!session().status().isEmpty() && header() != session().status())
            return std::string("the Output's header and the session disagree");
        return std::nullopt;
    }

    // The files as they are passed their page check.
    bool m_passed = false;
    // The app has taken in every change made so far (none by another program since it last read
    // the disk back).
    bool m_known = true;
    bool m_pageBroken = false;
    int m_texts = 0;
};

class PageVerdictProperty : public PageVerdictWorld
{
};

} // namespace

TEST_F(PageVerdictProperty, SeededRunsOfferDeployOnlyForFilesThatPassedTheirCheck)
{
    for (const quint32 seed : propertySeeds({1, 2, 3})) {
        const auto runFromTheStart = [this](const std::vector<VerdictStep> &steps) -> std::optional<std::string> {
            begin();
            if (HasFatalFailure())
                return "the first Run did not pass";
            return run(steps);
        };
        checkSeed(seed, stepsOf(seed), runFromTheStart,
                  [](const std::vector<VerdictStep> &steps) { return describeSteps(steps, kKindNames); });
        if (HasFatalFailure())
            return;
    }
}

namespace {

// The shortest sequences the seeded runs found, each a fault once.
struct FoundSequence {
    std::string name;
    std::vector<VerdictStep> steps;
};

class PageVerdictSequences : public PageVerdictWorld, public ::testing::WithParamInterface<FoundSequence>
{
};

} // namespace

TEST_P(PageVerdictSequences, HoldEveryRule)
{
    begin();
    if (HasFatalFailure())
        return;
    const std::optional<std::string> broken = run(GetParam().steps);
    EXPECT_FALSE(broken) << *broken;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PageVerdictSequences,
    ::testing::Values(
        // The page broken in the terminal, or by another program, and loaded: the header said
        // "success" still, the device job too, and the poll's mirror kept it so.
        FoundSequence{"broken_in_the_terminal_and_loaded", {{K::PageLoaded, 943}}},
        FoundSequence{"broken_by_another_program_and_loaded", {{K::PageLoaded, 860}}},
        // Broken in the app's editor and loaded, then the poll's mirror, "deploy it" and a hosting
        // request: the mirror's "success" was taken as a new pass of the broken page.
        FoundSequence{"broken_in_the_editor_loaded_then_mirrored_and_deployed",
                      {{K::PageLoaded, 0}, {K::Sync, 2}, {K::DeployIt, 0}, {K::RequestHosting, 0}}},
        // Broken, then mended and loaded again: an answer is no check.
        FoundSequence{"broken_then_mended_and_loaded",
                      {{K::PageLoaded, 0}, {K::PageLoaded, 3}, {K::Sync, 0}, {K::RequestHosting, 0}}},
        // Another program's change the app had not read back, then "deploy it" or a hosting request.
        FoundSequence{"another_programs_note_then_deploy_it", {{K::OutsideWrite, 1}, {K::DeployIt, 0}}},
        FoundSequence{"another_programs_page_then_hosting", {{K::OutsideWrite, 3}, {K::RequestHosting, 0}}}),
    CaseName());
