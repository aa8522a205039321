#include "kelvoran/walls/neighbour_search.h"

namespace kelvoran::walls {
namespace {
thread_local bool plain_search = false;
}

bool plain_neighbour_search()
{
    return plain_search;
}

PlainNeighbourSearch::PlainNeighbourSearch() : previous_(plain_search)
{
    plain_search = true;
}

PlainNeighbourSearch::~PlainNeighbourSearch()
{
    plain_search = previous_;
}

} // namespace kelvoran::walls
