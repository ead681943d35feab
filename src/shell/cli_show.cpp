// `drelko show WAD:NAME [OUT.png]`: the preview's decoders on the command
// line. Alone it prints what the entry is; with OUT.png it writes the
// picture the preview pane shows, at 1x, transparency as alpha.
#include "cli.h"
#include "cli_show.h"
#include "preview/preview.h"

int ShowEntry(const std::vector<std::string> &args)
{
    if (args.empty() || args.size() > 2)
        return UsageError(args.empty() ? "show needs WAD:NAME" : "show takes WAD:NAME and at most one OUT.png");
    EntrySpec spec;
    std::string why;
    if (!ParseEntrySpec(args[0], &spec, &why))
        return UsageError(why);
    if (spec.kind != EntrySpec::One)
        return UsageError("show needs one entry, as WAD:NAME");
    preview::EntryData entry;
    if (!preview::LoadEntry(spec.wad, spec.first, -1, -1, &entry, &why)) {
        Say(why);
        return 1;
    }
    preview::Preview p = preview::Decode(entry);
    if (args.size() == 1) {
        return WriteOut(TerminalSafe(entry.name + ": " + preview::Describe(p), false) + "\n") ? 0 : 1;
    }
    preview::Image image;
    if (!preview::PictureOf(p, preview::kMapImageSide, &image)) {
        Say(entry.name + " has no picture to write (" + preview::Describe(p) + ")");
        return 1;
    }
    if (!preview::WritePng(args[1], image, p.hasOffsets, p.leftOffset, p.topOffset, &why)) {
        Say(why);
        return 1;
    }
    return 0;
}
