// Test support: WAD fixtures written independently of the program, a
// driver that answers the program's dialogs, and a way to run the program.
#pragma once

#include "drelko.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/types.h>

// fork() once this process runs on one thread: a build that fails closes
// its temporary file on a thread of its own, and a child forked while such
// a thread holds the allocator's lock would wait for it for ever.
pid_t ForkAlone();

// ---- WAD bytes, built by hand -------------------------------------------------------

struct Lump {
    std::string name; // up to 8 characters
    std::string data;
};

// A WAD with the lumps' data from offset 12, then the directory.
std::string MakeWad(const std::vector<Lump> &lumps, const char *sig = "IWAD");
// Raw pieces, for hostile layouts.
std::string Le32(std::int32_t v);
std::string DirRecord(std::int32_t start, std::int32_t length, const std::string &name);
std::string Header(const char *sig, std::int32_t count, std::int32_t dir);

// The PWAD the builder must write for these entries, in this order: data
// from offset 12, padding from the low bytes of the end offset, directory.
std::string ExpectedPwad(const std::vector<Lump> &lumps);

// The ten map-data lumps of a map, each with data that names its map.
std::vector<Lump> MapLumps(const std::string &map, bool withReject = true);

// A WAD's directory as its bytes say, read independently of the program.
struct DirEntry {
    std::string name; // up to the first zero byte
    std::int32_t start, length;
};
std::vector<DirEntry> ReadDirectory(const std::string &wadBytes);
// The entry's data; none when its start or length is 0.
std::string EntryData(const std::string &wadBytes, const DirEntry &e);

std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

// A fresh folder under the build's temporary area, removed at destruction.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string File(const std::string &name) const { return path + "/" + name; }
    std::vector<std::string> List() const; // sorted names
    static std::vector<std::string> ListOf(const std::string &folder);
};

// ---- the person at the screen ---------------------------------------------------------

struct BoxSeen {
    HWND owner;
    std::string text;
    std::string caption;
    UINT flags;
};

struct TestDriver : UiDriver {
    std::vector<BoxSeen> boxes;
    std::deque<int> boxAnswers; // IDOK when empty
    // Each answers one modal dialog; a dialog with none left fails the test.
    std::deque<std::function<void(HWND dlg, const char *name)>> dialogs;
    std::vector<std::string> dialogNames;
    std::deque<std::optional<std::string>> files; // nullopt answers Cancel
    std::vector<OPENFILENAME> openRecords;
    std::vector<std::string> openInitialDirs, openInitialFiles;
    std::vector<std::string> openFilters, openTitles, openDefExts; // copied while the dialog is up
    std::vector<std::pair<int, std::string>> texts; // control id, text

    int MessageBox(HWND owner, const char *text, const char *caption, UINT flags) override;
    void Dialog(HWND dlg, const char *name) override;
    bool OpenFile(const OPENFILENAME &ofn, std::string *path) override;
    void TextChanged(HWND hwnd, const char *text) override;

    std::vector<std::string> BoxTexts() const;
    // Queue an answer to a one-field prompt: the text typed, or Cancel.
    void Answer(const std::optional<std::string> &text);
    void Answer2(const std::optional<std::string> &first, const std::string &second);
};

// Starts the program as WinMain does, with `body` run inside its message
// loop once start-up is done, then chooses Exit. Returns WinMain's result.
// Program state and windows are reset afterwards.
int RunProgram(TestDriver &driver, const std::function<void()> &body);

// ---- reading the panel --------------------------------------------------------------

std::vector<std::string> ListLines(int control);
std::vector<int> SelectedLines(int control);
void SelectLines(int control, const std::vector<int> &lines);
void Press(int control); // a button press, as the panel receives it
// The lumps of several lists, one after another.
std::vector<Lump> Concat(std::initializer_list<std::vector<Lump>> parts);
// Lists a WAD and transfers the named lines (first match of each name).
void TransferNames(const std::string &wad, const std::vector<std::string> &names);
// Lists a WAD and remembers its path, as the Open command does.
void ListWad(const std::string &wad);
// Lists a WAD, selects every line and transfers them.
void TransferAll(const std::string &wad);
std::vector<std::string> InputNames(); // names in the input list, from its nodes
std::vector<OutputResource> OutputNodes();

// ---- the drelko command ------------------------------------------------------------

struct CommandResult {
    int status = -1; // exit status, or -1 if it did not exit
    std::string out, err;
};
// Runs the drelko command with these arguments in folder `cwd`, with no
// display in its environment.
CommandResult RunDrelko(const std::vector<std::string> &args, const std::string &cwd);
// The same, with standard input, descriptors closed, or a file size limit.
struct RunOptions {
    std::string input;             // standard input's bytes
    std::vector<int> closed;       // descriptors closed before the program starts
    long fileSizeLimit = -1;       // RLIMIT_FSIZE, or none
    std::string outputFile;        // standard output to this file instead of captured
};
CommandResult RunDrelkoWith(const std::vector<std::string> &args, const std::string &cwd, const RunOptions &options);

extern const char *const kFreedoom1;
extern const char *const kFreedoom2;
