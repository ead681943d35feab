// Drelko's shared header: the WAD records, the list nodes and their heads,
// the program-wide handles and buffers, and the routines every part calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win.h"

// ---- WAD file records (the file layout, to the byte) ------------------------

struct WadHead {
    char sig[4];           // "IWAD" or "PWAD"; never checked on input
    std::int32_t NumEntries;
    std::int32_t FirstEntry; // file offset of the directory
};
static_assert(sizeof(WadHead) == 12);
static_assert(offsetof(WadHead, sig) == 0);
static_assert(offsetof(WadHead, NumEntries) == 4);
static_assert(offsetof(WadHead, FirstEntry) == 8);

struct Resource {
    std::int32_t start;  // file offset of the data
    std::int32_t length; // size of the data in bytes
    char name[8];        // not terminated when 8 characters long
};
static_assert(sizeof(Resource) == 16);
static_assert(offsetof(Resource, start) == 0);
static_assert(offsetof(Resource, length) == 4);
static_assert(offsetof(Resource, name) == 8);

enum : std::size_t { WAD_HEAD_SIZE = 12, RESOURCE_SIZE = 16 };

// Registry indexes and line indexes: 32 bits, since a list may hold more
// than 65,535 lines.
typedef std::uint32_t WadIndex;

// ---- list nodes --------------------------------------------------------------

struct OutputResource {
    std::uint32_t newstart; // offset of the data in the file being built
    Resource rsrc;          // the entry as it will be written
    char OrigName[10];      // the name when the entry was put in the list
    WadIndex nameoffset;    // registry index of the source WAD
    OutputResource *next;
};

struct InputResource {
    Resource rsrc;
    InputResource *next;
};

struct WadNameSet {
    char *name;       // full path, as given; owned by the node
    std::FILE *fo;    // read stream during a build, or none
    WadNameSet *next;
};

// What belongs to a map beyond its ten map-data entries (mapgroups.h).
enum class GroupMember : std::uint8_t { MapData, Hexen, Udmf, GlMarker, GlEntry };

// ---- controls and commands -----------------------------------------------------

enum : int {
    // Panel controls.
    IDC_INPUT_LIST = 101,
    IDC_OUTPUT_LIST = 102,
    IDC_OPEN = 103,
    IDC_TRANSFER = 104,
    IDC_OUTPUT_NAME = 105,
    IDC_CLEAR = 106,
    IDC_RENAME = 107,
    IDC_REMAP = 108,
    IDC_BUILD = 109,
    IDC_DESELECT_ALL = 110,
    IDC_SELECT_ALL = 111,
    IDC_SELECT_RANGE = 112,
    IDC_FIND_ENTRY = 113,

    // Prompt dialogs.
    IDC_PROMPT_MSG = 101,
    IDC_PROMPT_DATA = 102,
    IDC_PROMPT_MSG1 = 103,
    IDC_PROMPT_DATA1 = 104,

    // Progress window.
    IDC_PROGRESS_SOURCE = 101,
    IDC_PROGRESS_ENTRY = 102,
    IDC_PROGRESS_BAR = 103,

    // Main window commands.
    CM_EXIT = 101,
    // The plan as a document (File and Edit menus).
    CM_OPEN_PLAN = 120,
    CM_SAVE_PLAN = 121,
    CM_SAVE_PLAN_AS = 122,
    CM_UNDO = 130,
    CM_REDO = 131,
    CM_REMOVE = 132,
    CM_MOVE_UP = 133,
    CM_MOVE_DOWN = 134,
    CM_DELETE_KEY = 135, // Delete: Remove when the output list has the focus
    CM_PREVIEW = 140, // View > Preview: the preview pane shown or hidden
    CM_DIALOG = 500,
    CM_STARTUP = 666,
};

// Values of command 500, in the long parameter.
enum : int { DLG_STRING = 1, DLG_STRING2 = 2, DLG_PROGRESS_OPEN = 3, DLG_PROGRESS_CLOSE = 4 };

// Paths are held whole: these buffers take any path the file system allows.
enum : int { PATH_BUF = 4096 };

enum : int { COPY_BUF_SIZE = 16384 };

// Makes room for one more element, growing geometrically. False when memory
// runs out, so that a later push_back cannot fail.
template <class Vector> bool RoomForOneMore(Vector &v)
{
    if (v.size() < v.capacity())
        return true;
    try {
        v.reserve(v.empty() ? 64 : v.capacity() * 2);
    } catch (...) {
        return false;
    }
    return true;
}

// Frees every node of a list and empties its head.
template <class Node> void FreeNodes(Node *&head)
{
    for (Node *p = head; p;) {
        Node *next = p->next;
        delete p;
        p = next;
    }
    head = nullptr;
}

// ---- shared state ------------------------------------------------------------------
// The only names shared between files: the list heads, the window handles,
// the copy buffer and the wait cursor's saved cursor, and the Open command's
// folder and last WAD. Everything else lives in the one file that uses it.

extern const char *const PartNames[10];

extern InputResource *iroot;
extern OutputResource *oroot;
extern WadNameSet *wroot;

extern HWND Main;
extern HWND MCHandle;
extern HWND BWHandle;
extern unsigned char *CopyBuf;
extern HCURSOR hcurSave;

extern char DefWadPath[PATH_BUF];
extern char LastWad[PATH_BUF];

// ---- WAD records on disk (little-endian whatever the host) ---------------------------

int ReadWadHead(std::FILE *f, WadHead *h);
int WriteWadHead(std::FILE *f, const WadHead *h);
void EncodeWadHead(unsigned char *bytes, const WadHead *h); // 12 bytes
int ReadResource(std::FILE *f, Resource *r);
int WriteResource(std::FILE *f, const Resource *r);
void EncodeResource(unsigned char *bytes, const Resource *r); // 16 bytes
void DecodeResource(const unsigned char *bytes, Resource *r);
int ReadLong(std::FILE *f, std::int32_t *v);
int SeekTo(std::FILE *f, std::int64_t offset);

// Seeks to the directory whose offset the header gives. 0 if it cannot.
int SeekToDirectory(std::FILE *f);
// Opens a source WAD for reading. Only a regular file is a WAD: a folder,
// device or FIFO is refused before anything is read (and a FIFO never
// blocks the open). None, with the reason in `why`, when it cannot.
std::FILE *OpenSourceWad(const char *path, std::string *why);

// ---- list helpers ------------------------------------------------------------------

// A call on an empty list (none at head) shows "Abnormal condition in
// module" with the routine's name, and is then to do nothing more.
bool ReportIfEmpty(const void *head, const char *routine);
// The selected lines of a panel list, ascending. False, after "No Entries
// Selected" or "Out of Memory!", when there are none or no room for them.
bool GetSelectedLines(int control, std::vector<int> *lines);

// ---- names ------------------------------------------------------------------------

void CopyResourceName(char *dst, const char *src);
int NamePrefixMatch(const char *text, const char *name);
int SameName(const char *a, const char *b);
int IsMapMarker(const char *name);
int IsMapData(const char *name);

// ---- input list and reader ------------------------------------------------------------

int AddInputResource(const Resource &r);
void GetInputResourceData(int index, Resource *r);
void ClearInputRoot();
int FindFirstEntry(Resource *r, std::FILE *file);
void ReadInputResourceFile(const char *path);
// The records an input list shows, in order, handed to `take` one by one
// (false from it stops the listing): the directory's first record whatever
// it is, then the rest, without map-data entries and maps' groups, up to
// the header's count. `file` is positioned anywhere.
enum class ListingEnd { Done, NoDirectory, Stopped };
ListingEnd ListDirectory(std::FILE *file, const std::function<bool(const Resource &)> &take);
// The records the input list would show of the WAD at `path`, handed to
// `take` as ListDirectory hands them; false after the message
// ReadInputResourceFile gives when the WAD cannot be listed.
bool ListWadFile(const char *path, const std::function<bool(const Resource &)> &take);

// ---- source registry ----------------------------------------------------------------

WadIndex AddWadName(const char *path);
void GetWadNameByIndex(WadIndex index, char *dst, std::size_t dstSize);
std::FILE *GetWadFileHandle(WadIndex index);
void SetWadFileHandle(WadIndex index, std::FILE *handle);
void CloseWadFiles();
void ClearWadNames();
std::size_t WadNameCount();

// ---- output list ----------------------------------------------------------------------

int AddOutputResource(const Resource &r, WadIndex wadindex);
// Room for `more` lines from WAD `from` at once, before adding many;
// without it (no memory), each line still finds its own.
void ReserveOutputLines(std::size_t more, WadIndex from);
void GetOutputResourceData(int index, OutputResource *rec);
void RenameOutputResource(const OutputResource &rec, int index);
void ClearOutputRoot();
void ClearOutput();
// Line `line` of the output list shows shownName and the source's path.
void ReplaceOutputLine(int line, const char *shownName, WadIndex wadindex);

// ---- commands ------------------------------------------------------------------------

void TransferToOutput(const char *wadpath);
void RenameOutput();
void RemapOutput();
void FindEntry();
void SelectRange();

// ---- map-data lookup and builder -------------------------------------------------------

int FindWADEntry(const char *text, std::FILE *file);
int FindMapPart(const OutputResource &marker, const char *pname, Resource *out);

// The map data of all of a build's markers, each source's directory read
// once: for each marker, what FindMapPart finds for each of the ten parts,
// and the map's group beyond them (see mapgroups.h): Hexen scripts, a UDMF
// map's entries, GL nodes.
struct MapQuery {
    WadIndex source; // the marker's registry index
    char text[9];    // its first name (OrigName)
};
struct MapGroup {
    Resource part[10]; // the ten map-data entries, in PartNames order
    int found[10];
    bool map = false;          // a map: its group begins right after the marker in its source
    bool udmf = false;         // a UDMF map: `extra` is TEXTMAP … ENDMAP, the parts do not count
    bool unterminated = false; // a UDMF map without ENDMAP
    std::vector<Resource> extra; // Hexen: BEHAVIOR, SCRIPTS; UDMF: its entries; in the source's order
    bool gl = false;
    Resource glMarker{};
    std::vector<Resource> glEntries;
};
class MapDataIndex {
public:
    explicit MapDataIndex(const std::vector<MapQuery> &markers);
    // The map data of the output list's first n entries, each looked up by
    // its source and first name (a UDMF map's marker may have any name).
    static MapDataIndex OfOutputList(int n);
    // Marker i's parts in PartNames order: found[k] says whether out[k] was found.
    void Parts(std::size_t marker, Resource out[10], int found[10]) const;
    void Group(std::size_t marker, MapGroup *group) const;
    // Whether marker i found nothing at all: no map data, no group; most
    // entries of a plan are lumps, and go alone.
    bool Alone(std::size_t marker) const
    {
        const Query &q = queries_[queryOf_[marker]];
        return q.first < 0 && !q.map && !q.udmf && !q.unterminated;
    }

    // What one source and first name found: a chain of records in `found_`.
    struct Query {
        bool started = false;
        bool map = false, udmf = false, unterminated = false;
        std::uint64_t at = 0; // the marker's record
        std::int32_t first = -1, last = -1;
    };
    struct Found {
        Resource r;
        std::int32_t next;
        std::int8_t part; // 0-9: that map-data entry; else what -kind says
        GroupMember kind;
    };

private:
    std::vector<Query> queries_;         // one per source and first name
    std::vector<std::uint32_t> queryOf_; // per marker
    std::vector<Found> found_;
};
void BuildWad();
// One entry of the file a build would write.
struct PlannedEntry {
    std::string name;           // as it would be written
    std::int32_t start, length; // in its source
    std::string source;         // the source WAD's path
    std::string sourceName;     // the entry's name in its source
};
// What Build would write, in order, without writing anything (the map
// data found, the warnings shown). False after the message.
bool PlanBuild(std::vector<PlannedEntry> *entries);
// The checks a build makes before it starts: a name of 4 characters or more
// and entries to write; false after the message.
bool CheckBuildRequest();
// How far the build's copy phase has come, for a progress display.
struct BuildProgress {
    std::uint32_t entries, totalEntries; // build-list entries copied, and in all
    std::uint64_t bytes, totalBytes;     // entry data written, and in all
    bool committed;                      // the last build's file took its name
    bool cancelled;                      // the user stopped it; nothing was written
};
BuildProgress GetBuildProgress();
// The entries and bytes the Build button would write now, by the build's
// own expansion (map data included), writing and saying nothing; false when
// the output list is empty or the build would refuse it.
bool MeasureBuild(std::uint32_t *entries, std::uint64_t *fileBytes);
// The size of a WAD of so many entries and bytes of entry data: the header,
// the data padded to a multiple of four, the directory.
std::uint64_t WadFileSize(std::uint32_t entries, std::uint64_t dataBytes);
int AddOutputResource1(const Resource &r, WadIndex wadindex);
void ClearOutputRoot1();
std::int32_t CopyOutResource(std::FILE *out, OutputResource *node, std::uint32_t index, std::uint32_t total);
// Removes the file a build is writing, if any. Safe in a signal handler:
// a program ended by a signal leaves no temporary file behind.
void RemoveUnfinishedOutput();
int FileExists(const char *path);

// ---- panel services and prompts ----------------------------------------------------------

void AbortMsg(const char *text);
// The same box, about a file or a cause the fixed text does not name: the
// window shows the text alone, the command line adds the detail after it.
void AbortMsgAbout(const char *text, const std::string &detail);
void AbortMsgAboutFile(const char *text, const char *path, int err); // "path: reason"
// The detail of the box that is up, or empty.
const std::string &MessageDetail();
void WaitCursor();
void NormCursor();
int GetString(char *data, const char *title, const char *msg);
int GetString2(char *data, char *data1, const char *title, const char *msg, const char *msg1);
// The progress window's Cancel: set when the user presses it (or Esc, or the
// close box), cleared by the builder as a build starts.
void SetBuildHalt(bool halt);
bool BuildHalted();
// Lets the progress window take the user's input during a build (the rest
// of the program is disabled meanwhile).
void AnswerProgressWindow();

// ---- window procedures and entry -------------------------------------------------------

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, const char *cmdLine, int cmdShow);
// The drelko command given arguments: list or build without a window.
// Returns the exit status: 0 done, 1 failed (the disk as it was), 2 misused.
int RunCommandLine(int argc, char **argv);
LRESULT WNDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL MAINCHILDPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL STRINGWINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL STRING2WINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL BWWINDOWPROC(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The program's resources: its menu and dialog templates.
HINSTANCE ProgramInstance();

// Starts the program's windows as WinMain does and handles the start-up
// command, without entering the loop (for harnesses and the command line,
// which shows no start-up notice). 0 on success.
int StartProgramWithoutLoop(HINSTANCE hInstance, bool notice = true);

// Puts every list, buffer and handle back as at program start (for tests).
void ResetProgramState();
