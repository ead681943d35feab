// The plan file's text: writing and parsing the versioned format, paths
// relative to the plan's folder, and saving through a temporary name.
#include "planfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kFormatLine[] = "# drelko plan ";
// A plan of 262,144 entries is about 20 MB; far past that is not a plan.
constexpr std::size_t kMaxPlanBytes = 256u << 20;

const char kHex[] = "0123456789ABCDEF";

void Escape(std::string *out, unsigned char c)
{
    *out += '%';
    *out += kHex[c >> 4];
    *out += kHex[c & 15];
}

// An entry name: the bytes the line's syntax or a reader could take for
// something else go escaped.
std::string EscapeName(const char *bytes, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c <= ' ' || c >= 0x7F || std::strchr("%:@=#/", c))
            Escape(&out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// A path: any bytes but '%', '#' and control bytes, and no blank at an end
// (lines are trimmed).
std::string EscapePath(const std::string &path)
{
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        auto c = static_cast<unsigned char>(path[i]);
        bool edge = (i == 0 || i + 1 == path.size()) && (c == ' ' || c == '\t');
        if (c < ' ' || c == 0x7F || c == '%' || c == '#' || edge)
            Escape(&out, c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string &text, std::string *out)
{
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return false;
        int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        *out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string Trim(const std::string &s)
{
    std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    std::size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string FolderOf(const std::string &path)
{
    std::string abs = AbsolutePath(path);
    return abs.substr(0, abs.rfind('/') + 1);
}

// Under the plan's folder: relative to it; elsewhere: in full.
std::string PathForPlan(const std::string &path, const std::string &folder)
{
    std::string abs = AbsolutePath(path);
    if (abs.size() > folder.size() && abs.compare(0, folder.size(), folder) == 0)
        return abs.substr(folder.size());
    return abs;
}

std::string Resolve(const std::string &path, const std::string &folder)
{
    return AbsolutePath(!path.empty() && path[0] == '/' ? path : folder + path);
}

std::string StripBom(const std::string &text)
{
    return text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
}

bool ParseEntry(const std::string &line, const std::string &folder, PlanLine *entry, std::string *why)
{
    std::size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == line.size()) {
        *why = "expected SOURCE:NAME";
        return false;
    }
    std::string source;
    if (!Unescape(line.substr(0, colon), &source) || source.empty() || source.find('\0') != std::string::npos) {
        *why = "the source path is malformed";
        return false;
    }
    std::string rest = line.substr(colon + 1);
    std::string newText;
    std::size_t eq = rest.find('=');
    if (eq != std::string::npos) {
        newText = rest.substr(eq + 1);
        rest.erase(eq);
        std::string bytes;
        if (!Unescape(newText, &bytes) || bytes.empty() || bytes.size() > 8) {
            *why = "the name after '=' must be 1 to 8 bytes";
            return false;
        }
        entry->renamed = true;
        std::memset(entry->current, 0, sizeof entry->current);
        std::memcpy(entry->current, bytes.data(), bytes.size());
    }
    std::size_t at = rest.find('@');
    if (at != std::string::npos) {
        std::string number = rest.substr(at + 1);
        rest.erase(at);
        char *end = nullptr;
        errno = 0;
        unsigned long n = number.empty() || number[0] < '1' || number[0] > '9' ? 0 : std::strtoul(number.c_str(), &end, 10);
        if (n == 0 || errno != 0 || *end != 0 || n > 0xFFFFFFFFul) {
            *why = "'@' must be followed by a number from 1";
            return false;
        }
        entry->occurrence = static_cast<std::uint32_t>(n);
    }
    std::string name;
    if (!Unescape(rest, &name) || name.empty() || name.size() > 8) {
        *why = "the entry name must be 1 to 8 bytes";
        return false;
    }
    entry->name = name.substr(0, name.find('\0'));
    entry->source = Resolve(source, folder);
    return true;
}

std::string EntryText(const PlanLine &l, const std::string &source)
{
    std::string out = EscapePath(source);
    out += ':';
    out += EscapeName(l.name.data(), l.name.size());
    if (l.name.empty())
        out += "%00";
    if (l.occurrence != 1)
        out += "@" + std::to_string(l.occurrence);
    if (l.renamed) {
        std::size_t len = 8;
        while (len > 1 && l.current[len - 1] == 0)
            --len;
        out += '=';
        out += EscapeName(l.current, len);
    }
    return out;
}

} // namespace

std::string PlanEntryText(const PlanLine &line) { return EntryText(line, AbsolutePath(line.source)); }

bool ParsePlanEntry(const std::string &text, PlanLine *line, std::string *why)
{
    *line = PlanLine{};
    return ParseEntry(text, "/", line, why);
}

std::string AbsolutePath(const std::string &path)
{
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::string cwd = "/";
        if (char *dir = getcwd(nullptr, 0)) {
            cwd = dir;
            std::free(dir);
        }
        full = cwd + "/" + full;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        std::size_t j = full.find('/', i);
        if (j == std::string::npos)
            j = full.size();
        std::string part = full.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string &p : parts)
        out += "/" + p;
    return out.empty() ? "/" : out;
}

bool IsVersionedPlan(const std::string &text) { return IsPlanFormatLine(StripBom(text)); }

std::string WritePlanText(const PlanDocument &plan, const std::string &planPath)
{
    std::string folder = FolderOf(planPath);
    std::string out = kFormatLine + std::to_string(kPlanFormatVersion) + "\n";
    out += "# Made by Drelko: one output entry a line, SOURCE:NAME[@N][=NEW]; build it with\n";
    out += "# drelko build OUT.wad @THIS-FILE\n";
    if (!plan.output.empty())
        out += "--output " + EscapePath(PathForPlan(plan.output, folder)) + "\n";
    for (const PlanLine &l : plan.lines) {
        out += EntryText(l, PathForPlan(l.source, folder));
        out += '\n';
    }
    return out;
}

std::string PlanFolder(const std::string &planPath) { return FolderOf(planPath); }

bool IsPlanFormatLine(const std::string &line) { return line.compare(0, sizeof kFormatLine - 1, kFormatLine) == 0; }

bool CheckPlanFormatLine(const std::string &line, std::string *why)
{
    if (!IsPlanFormatLine(line)) {
        *why = "not a plan file (the first line must be \"# drelko plan 1\")";
        return false;
    }
    std::string version = Trim(line.substr(sizeof kFormatLine - 1));
    if (version != std::to_string(kPlanFormatVersion)) {
        *why = "plan format version " + version + " is not one this Drelko reads (it reads " +
               std::to_string(kPlanFormatVersion) + ")";
        return false;
    }
    return true;
}

std::string PlanLineError(const std::string &planPath, std::size_t number, const std::string &line,
                          const std::string &reason)
{
    std::string shown = Trim(line);
    if (shown.size() > 80)
        shown = shown.substr(0, 77) + "...";
    // The line as text: a control byte must not reach a terminal or a box.
    std::string safe;
    for (char c : shown)
        safe += (static_cast<unsigned char>(c) < ' ' || c == 0x7F) ? '?' : c;
    return planPath + ", line " + std::to_string(number) + ": " + reason + (safe.empty() ? "" : ": " + safe);
}

bool ParsePlanTextLine(const std::string &raw, const std::string &folder, PlanTextLine *out, std::string *why)
{
    *out = PlanTextLine{};
    if (raw.find('\0') != std::string::npos) {
        *why = "not a plan line (it holds binary data)";
        return false;
    }
    std::string line = raw;
    std::size_t hash = line.find('#');
    if (hash != std::string::npos)
        line.erase(hash);
    line = Trim(line);
    if (line.empty())
        return true;
    if (line.compare(0, 8, "--output") == 0 && (line.size() == 8 || line[8] == ' ' || line[8] == '\t')) {
        std::string value = Trim(line.substr(8)), path;
        if (value.empty() || !Unescape(value, &path) || path.empty() || path.find('\0') != std::string::npos) {
            *why = "--output needs a file name";
            return false;
        }
        out->kind = PlanTextLine::Output;
        out->output = Resolve(path, folder);
        return true;
    }
    if (line[0] == '-') {
        *why = "a saved plan takes no option but --output";
        return false;
    }
    if (line[0] == '@') {
        *why = "a saved plan names entries, not other plans";
        return false;
    }
    if (!ParseEntry(line, folder, &out->entry, why))
        return false;
    out->kind = PlanTextLine::Entry;
    return true;
}

bool ReadPlanText(const std::string &raw, const std::string &planPath, PlanDocument *plan, std::string *why)
{
    *plan = PlanDocument{};
    std::string text = StripBom(raw);
    std::string folder = FolderOf(planPath);
    std::size_t pos = 0;
    std::size_t number = 0;
    bool sawOutput = false;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string reason;
        auto fail = [&](const std::string &r) {
            *why = PlanLineError(planPath, number, line, r);
            return false;
        };
        if (++number > kMaxPlanLines)
            return fail("a plan has at most " + std::to_string(kMaxPlanLines) + " lines");
        if (line.size() > kMaxPlanLineBytes)
            return fail("the line is too long");
        if (number == 1) {
            if (!CheckPlanFormatLine(line, &reason))
                return fail(reason);
            continue;
        }
        PlanTextLine parsed;
        if (!ParsePlanTextLine(line, folder, &parsed, &reason))
            return fail(reason);
        if (parsed.kind == PlanTextLine::Output) {
            if (sawOutput)
                return fail("a second --output");
            sawOutput = true;
            plan->output = parsed.output;
        } else if (parsed.kind == PlanTextLine::Entry) {
            parsed.entry.lineNumber = static_cast<int>(number);
            plan->lines.push_back(std::move(parsed.entry));
        }
    }
    if (number == 0) {
        *why = planPath + " is empty, not a plan";
        return false;
    }
    return true;
}

bool ReadPlanBytes(const std::string &path, std::string *text, std::string *why)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *why = "cannot read plan file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > kMaxPlanBytes) {
        std::fclose(f);
        *why = path + " is too large to be a plan";
        return false;
    }
    text->clear();
    char buf[65536];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (text->size() + got > kMaxPlanBytes) {
            std::fclose(f);
            *why = path + " is too large to be a plan";
            return false;
        }
        text->append(buf, got);
    }
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *why = "cannot read plan file " + path;
        return false;
    }
    return true;
}

bool SavePlanBytes(const std::string &path, const std::string &text, std::string *why)
{
    std::string abs = AbsolutePath(path);
    std::string folder = abs.substr(0, abs.rfind('/') + 1);
    std::string tmpl = folder + "." + abs.substr(folder.size()) + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
        *why = "cannot save the plan in " + folder + ": " + std::strerror(errno);
        return false;
    }
    // As a new file would be made: readable by others as the umask allows.
    mode_t mask = umask(0);
    umask(mask);
    struct stat st {};
    mode_t mode = stat(abs.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~mask);
    fchmod(fd, mode);
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    int err = errno;
    if (ok && fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && std::rename(tmpl.c_str(), abs.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmpl.c_str());
        *why = "cannot save the plan as " + abs + ": " + std::strerror(err);
        return false;
    }
    // The rename itself on disk.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
