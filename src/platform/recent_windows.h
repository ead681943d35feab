// The windows a back end most recently found alive. Most messages go to a
// handful of controls (a build sets two texts for every entry), and a hit
// costs no lookup in the set of every window. Emptied whenever a window
// goes, so that a handle to a destroyed window is never taken for alive.
// Private to the back ends.
#pragma once

struct RecentWindows {
    const void *seen[4] = {};
    unsigned next = 0;

    bool Has(const void *window) const
    {
        for (const void *s : seen)
            if (s == window)
                return true;
        return false;
    }
    void Add(const void *window) { seen[next++ % 4] = window; }
    void Clear()
    {
        for (const void *&s : seen)
            s = nullptr;
    }
    // Whether `window` is in `all`, the set of every window, looked up there
    // only when it is not among the recent ones.
    template <class Set, class Window> bool Alive(const Set &all, Window window)
    {
        if (!window)
            return false;
        if (Has(window))
            return true;
        if (!all.count(window))
            return false;
        Add(window);
        return true;
    }
};
