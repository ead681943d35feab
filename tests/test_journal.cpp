// The recovery journal: a run killed with SIGKILL after changes is found by
// the next, which restores the same lines, bytes and undo position.
#include "support.h"

#include "plan/edit.h"
#include "plan/history.h"
#include "plan/journal.h"

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct StateHome {
    TempDir dir;
    std::string old;
    bool had;
    StateHome()
    {
        const char *v = std::getenv("XDG_STATE_HOME");
        had = v != nullptr;
        old = v ? v : "";
        setenv("XDG_STATE_HOME", dir.path.c_str(), 1);
    }
    ~StateHome()
    {
        if (had)
            setenv("XDG_STATE_HOME", old.c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
};

std::string Joined(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &l : lines)
        out += l + "\n";
    return out;
}

TEST(Journal, KilledRunIsRestoredExactly)
{
    StateHome home;
    TempDir dir;
    std::string a = dir.File("a.wad"), b = dir.File("b.wad");
    WriteFileBytes(a, MakeWad(Concat({{{"E1M1", ""}}, MapLumps("E1M1"), {{"PLAYPAL", "p"}, {"AAA", "1"}, {"BBB", "2"}}})));
    WriteFileBytes(b, MakeWad({{"AAA", "b1"}, {"CCC", "b3"}}));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TestDriver d;
        RunProgram(d, [&] {
            TransferAll(a);
            TransferAll(b); // AAA replaced, CCC appended
            SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, 0);
            d.Answer("1");
            Press(IDC_REMAP);
            d.files.push_back(dir.File("x.plan"));
            SendMessage(Main, WM_COMMAND, CM_SAVE_PLAN_AS, 0);
            SendDlgItemMessage(MCHandle, IDC_OUTPUT_LIST, LB_SETSEL, TRUE, 2);
            SendMessage(Main, WM_COMMAND, CM_REMOVE, 0);
            MoveOutputLines({0}, 4);
            Press(IDC_CLEAR);
            SendMessage(Main, WM_COMMAND, CM_UNDO, 0); // back before the Clear; the Clear can be redone
            WriteFileBytes(dir.File("lines"), Joined(ListLines(IDC_OUTPUT_LIST)));
            WriteFileBytes(dir.File("title"), GetWindowString(Main));
            SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("before.wad").c_str());
            Press(IDC_BUILD);
            raise(SIGKILL);
        });
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(ReadFileBytes(dir.File("title")), "Drelko - x.plan *");

    TestDriver d;
    d.boxAnswers = {IDOK, IDYES}; // the start-up notice, then the offer to restore
    RunProgram(d, [&] {
        ASSERT_EQ(d.boxes.size(), 2u);
        EXPECT_EQ(d.boxes[1].text, "Drelko ended without saving the plan " + dir.File("x.plan") +
                                       ".\n\nRestore its unsaved changes?");
        EXPECT_EQ(d.boxes[1].flags & 0xFu, MB_YESNO);
        EXPECT_EQ(Joined(ListLines(IDC_OUTPUT_LIST)), ReadFileBytes(dir.File("lines")));
        EXPECT_EQ(GetWindowString(Main), "Drelko - x.plan *");
        // The output name typed before the last command comes back too.
        EXPECT_EQ(GetDlgItemString(MCHandle, IDC_OUTPUT_NAME), dir.File("before.wad"));
        SetDlgItemText(MCHandle, IDC_OUTPUT_NAME, dir.File("after.wad").c_str());
        Press(IDC_BUILD);
        EXPECT_EQ(ReadFileBytes(dir.File("after.wad")), ReadFileBytes(dir.File("before.wad")));
        // The same undo position: the Clear to redo, five steps to undo,
        // and the saved state two steps back.
        EXPECT_TRUE(CanRedoPlan());
        EXPECT_EQ(PlanUndoSteps(), 5u);
        SendMessage(Main, WM_COMMAND, CM_UNDO, 0);
        SendMessage(Main, WM_COMMAND, CM_UNDO, 0);
        EXPECT_EQ(GetWindowString(Main), "Drelko - x.plan");
        EXPECT_TRUE(FindOrphanJournals().empty()); // restored and gone; ours is held
    }); // a clean exit (nothing unsaved: no question) removes this run's journal
    EXPECT_EQ(d.boxes.size(), 2u);
    EXPECT_EQ(home.dir.List(), std::vector<std::string>{"drelko"});
    DIR *journals = opendir((home.dir.path + "/drelko").c_str());
    ASSERT_NE(journals, nullptr);
    int left = 0;
    while (dirent *e = readdir(journals))
        left += e->d_name[0] != '.';
    closedir(journals);
    EXPECT_EQ(left, 0);
}

TEST(Journal, UnwritableStateFolderIsOneNotice)
{
    // A state folder that cannot be made (a file stands in its way: so even for root).
    StateHome home;
    WriteFileBytes(home.dir.File("file"), "");
    setenv("XDG_STATE_HOME", home.dir.File("file").c_str(), 1);
    std::string why;
    EXPECT_FALSE(StartPlanJournal(&why));
    EXPECT_EQ(why, "The plan cannot be journaled in " + home.dir.File("file") +
                       "/drelko (Not a directory): if Drelko is killed, unsaved changes are lost.");
    // The plan works on without it, after one notice.
    TestDriver d;
    RunProgram(d, [&] {
        EXPECT_EQ(d.BoxTexts().back(), why);
        std::string wad = home.dir.File("a.wad");
        WriteFileBytes(wad, MakeWad({{"AAA", "1"}}));
        TransferAll(wad);
        EXPECT_TRUE(UndoPlan());
        EXPECT_TRUE(FindOrphanJournals().empty());
    });
}

} // namespace
