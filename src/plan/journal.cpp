// The recovery journal: the history's steps as binary records, appended as
// they happen, each with its length and a checksum so that a record cut
// short by a kill is told from a whole one.
#include "journal.h"

#include "history.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kHeader[] = "DRELKO JOURNAL 1\n";
enum Record : std::uint8_t { kStep = 1, kUndo = 2, kRedo = 3, kSaved = 4, kOutputName = 5 };

int journalFd = -1;
std::string journalPath;
std::string journaledOutputName; // the output name the journal last holds

// ---- encoding -------------------------------------------------------------------

void Put32(std::string *out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutText(std::string *out, const std::string &s)
{
    Put32(out, static_cast<std::uint32_t>(s.size()));
    *out += s;
}

void PutRecords(std::string *out, const std::vector<OutputRecord> &recs)
{
    Put32(out, static_cast<std::uint32_t>(recs.size()));
    for (const OutputRecord &r : recs) {
        unsigned char bytes[RESOURCE_SIZE];
        EncodeResource(bytes, &r.rsrc);
        out->append(reinterpret_cast<const char *>(bytes), sizeof bytes);
        out->append(r.OrigName, sizeof r.OrigName);
        Put32(out, r.nameoffset);
    }
}

void PutLines(std::string *out, const std::vector<std::uint32_t> &lines)
{
    Put32(out, static_cast<std::uint32_t>(lines.size()));
    for (std::uint32_t l : lines)
        Put32(out, l);
}

std::string EncodeStep(const PlanStep &step)
{
    std::string out(1, static_cast<char>(kStep));
    Put32(&out, step.regKeep);
    for (const auto *paths : {&step.regBefore, &step.regAfter}) {
        Put32(&out, static_cast<std::uint32_t>(paths->size()));
        for (const std::string &p : *paths)
            PutText(&out, p);
    }
    Put32(&out, static_cast<std::uint32_t>(step.ops.size()));
    for (const PlanOp &op : step.ops) {
        out += static_cast<char>(op.kind);
        PutLines(&out, op.lines);
        PutLines(&out, op.to);
        PutRecords(&out, op.before);
        PutRecords(&out, op.after);
    }
    return out;
}

struct Reader {
    const std::string &data;
    std::size_t at = 0;
    bool ok = true;
    bool Get32(std::uint32_t *v)
    {
        if (data.size() - at < 4)
            return ok = false;
        *v = 0;
        for (int i = 0; i < 4; ++i)
            *v |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)])) << (8 * i);
        at += 4;
        return true;
    }
    // A count of items of at least `size` bytes each that the data can hold.
    bool Count(std::uint32_t *n, std::size_t size)
    {
        return Get32(n) && (static_cast<std::uint64_t>(*n) * size <= data.size() - at || (ok = false));
    }
    bool Text(std::string *s)
    {
        std::uint32_t n;
        if (!Count(&n, 1))
            return false;
        *s = data.substr(at, n);
        at += n;
        return true;
    }
    bool Lines(std::vector<std::uint32_t> *lines)
    {
        std::uint32_t n;
        if (!Count(&n, 4))
            return false;
        lines->resize(n);
        for (std::uint32_t &l : *lines)
            Get32(&l);
        return ok;
    }
    bool Records(std::vector<OutputRecord> *recs)
    {
        std::uint32_t n;
        if (!Count(&n, RESOURCE_SIZE + 10 + 4))
            return false;
        recs->resize(n);
        for (OutputRecord &r : *recs) {
            DecodeResource(reinterpret_cast<const unsigned char *>(data.data() + at), &r.rsrc);
            at += RESOURCE_SIZE;
            std::memcpy(r.OrigName, data.data() + at, sizeof r.OrigName);
            r.OrigName[sizeof r.OrigName - 1] = 0;
            at += sizeof r.OrigName;
            Get32(&r.nameoffset);
        }
        return ok;
    }
};

bool DecodeStep(const std::string &payload, PlanStep *step)
{
    Reader r{payload, 1};
    std::uint32_t n = 0;
    r.Get32(&step->regKeep);
    for (auto *paths : {&step->regBefore, &step->regAfter}) {
        if (!r.Count(&n, 4))
            return false;
        paths->resize(n);
        for (std::string &p : *paths)
            r.Text(&p);
    }
    if (!r.Count(&n, 1 + 16))
        return false;
    step->ops.resize(n);
    for (PlanOp &op : step->ops) {
        if (r.at >= payload.size())
            return false;
        op.kind = static_cast<PlanOp::Kind>(payload[r.at++]);
        if (op.kind < PlanOp::Set || op.kind > PlanOp::Move)
            return false;
        r.Lines(&op.lines) && r.Lines(&op.to) && r.Records(&op.before) && r.Records(&op.after);
    }
    return r.ok && r.at == payload.size();
}

std::uint32_t Checksum(const std::string &payload)
{
    std::uint32_t h = 2166136261u;
    for (char c : payload) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

void Append(const std::string &payload)
{
    if (journalFd < 0)
        return;
    std::string record;
    Put32(&record, static_cast<std::uint32_t>(payload.size()));
    Put32(&record, Checksum(payload));
    record += payload;
    std::size_t done = 0;
    while (done < record.size()) {
        ssize_t n = write(journalFd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The disk is full or gone: stop journaling rather than leave a
            // journal that no longer follows the plan.
            close(journalFd);
            journalFd = -1;
            unlink(journalPath.c_str());
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

struct Observer : PlanHistoryObserver {
    void StepTaken(const PlanStep &step) override { Append(EncodeStep(step)); }
    void StepUndone() override { Append(std::string(1, static_cast<char>(kUndo))); }
    void StepRedone() override { Append(std::string(1, static_cast<char>(kRedo))); }
};
Observer observer;

bool MakeFolders(const std::string &path)
{
    for (std::size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            if (mkdir(path.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
                return false;
    return true;
}

// The whole records of a journal, to the first damaged one.
std::vector<std::string> ReadRecords(const std::string &file)
{
    std::vector<std::string> records;
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return records;
    std::string data;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        data.append(buf, static_cast<std::size_t>(n));
    close(fd);
    if (data.compare(0, sizeof kHeader - 1, kHeader) != 0)
        return records;
    Reader r{data, sizeof kHeader - 1};
    for (;;) {
        std::uint32_t length, sum;
        if (!r.Get32(&length) || !r.Get32(&sum) || data.size() - r.at < length)
            break;
        std::string payload = data.substr(r.at, length);
        r.at += length;
        if (payload.empty() || Checksum(payload) != sum)
            break;
        records.push_back(std::move(payload));
    }
    return records;
}

} // namespace

std::string JournalFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/drelko";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.local/state/drelko";
}

bool StartPlanJournal(std::string *why)
{
    std::string folder = JournalFolder();
    journalPath = folder + "/journal-" + std::to_string(getpid()) + ".log";
    int fd = -1;
    if (MakeFolders(folder))
        fd = open(journalPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        write(fd, kHeader, sizeof kHeader - 1) != static_cast<ssize_t>(sizeof kHeader - 1)) {
        *why = "The plan cannot be journaled in " + folder + " (" + std::strerror(errno) +
               "): if Drelko is killed, unsaved changes are lost.";
        if (fd >= 0) {
            close(fd);
            unlink(journalPath.c_str());
        }
        return false;
    }
    journalFd = fd;
    journaledOutputName.clear();
    SetPlanHistoryObserver(&observer);
    return true;
}

void StopPlanJournal()
{
    SetPlanHistoryObserver(nullptr);
    if (journalFd < 0)
        return;
    unlink(journalPath.c_str());
    close(journalFd);
    journalFd = -1;
}

void JournalPlanSaved(const std::string &path) { Append(std::string(1, static_cast<char>(kSaved)) + path); }

void JournalOutputName(const std::string &name)
{
    if (journalFd < 0 || name == journaledOutputName)
        return;
    journaledOutputName = name;
    Append(std::string(1, static_cast<char>(kOutputName)) + name);
}

std::vector<OrphanJournal> FindOrphanJournals()
{
    std::vector<OrphanJournal> found;
    std::string folder = JournalFolder();
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return found;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.rfind("journal-", 0) != 0 || name.size() < 12 || name.substr(name.size() - 4) != ".log")
            continue;
        std::string file = folder;
        file += "/";
        file += name;
        if (file == journalPath)
            continue;
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0; // a running Drelko's
        if (held) {
            close(fd);
            continue;
        }
        OrphanJournal orphan;
        orphan.file = file;
        std::size_t position = 0, savedAt = 0;
        const std::size_t unreachable = static_cast<std::size_t>(-1);
        for (const std::string &rec : ReadRecords(file)) {
            switch (rec[0]) {
            case kStep:
                if (savedAt != unreachable && savedAt > position)
                    savedAt = unreachable;
                ++position;
                break;
            case kUndo:
                position -= position > 0 ? 1 : 0;
                break;
            case kRedo:
                ++position;
                break;
            case kSaved:
                savedAt = position;
                orphan.planPath = rec.substr(1);
                break;
            default:
                break;
            }
        }
        orphan.steps = position;
        orphan.modified = savedAt != position;
        if (orphan.modified)
            found.push_back(orphan);
        else
            unlink(file.c_str()); // nothing to restore
        close(fd);
    }
    closedir(dir);
    return found;
}

bool RestoreOrphanJournal(const OrphanJournal &orphan, std::string *planPath, std::string *outputName,
                          std::string *why)
{
    std::vector<std::string> records = ReadRecords(orphan.file);
    if (records.empty()) {
        *why = "The unsaved plan in " + orphan.file + " cannot be read.";
        return false;
    }
    planPath->clear();
    outputName->clear();
    for (const std::string &rec : records) {
        bool applied = true;
        switch (rec[0]) {
        case kStep: {
            PlanStep step;
            applied = DecodeStep(rec, &step) && ReplayPlanStep(step);
            if (applied)
                observer.StepTaken(step);
            break;
        }
        case kUndo:
            UndoPlan();
            break;
        case kRedo:
            RedoPlan();
            break;
        case kSaved:
            *planPath = rec.substr(1);
            MarkPlanSaved();
            JournalPlanSaved(*planPath);
            break;
        case kOutputName:
            *outputName = rec.substr(1);
            JournalOutputName(*outputName);
            break;
        default:
            applied = false;
            break;
        }
        if (!applied)
            break; // what was read so far is the plan
    }
    DiscardOrphanJournal(orphan);
    return true;
}

void DiscardOrphanJournal(const OrphanJournal &orphan) { unlink(orphan.file.c_str()); }
