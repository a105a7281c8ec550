#pragma once
// Puts a newly made filter in front of the given one: it passes on to the
// given filter and joins the filters the mix owns. With nothing made, the
// given filter stands.
#include <memory>
#include <vector>

#include "mixing/GenreFilter.h"

template <class Filter>
Veltracore::GenreFilter* chainFilter(std::unique_ptr<Filter> made, Veltracore::GenreFilter* given,
                                     std::vector<Veltracore::GenreFilter*>& created) {
    if (!made) return given;
    made->inner = given;
    created.push_back(made.get());
    return made.release();
}
