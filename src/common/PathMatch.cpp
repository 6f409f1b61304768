/*
 * Compares two paths by their endings, whichever is longer; an empty path matches nothing.
 */
#include "common/PathMatch.h"

namespace qel::PathMatch {

namespace {

bool endsWithComponents(QStringView longer, QStringView shorter)
{
    // The strict size test keeps the separator's index from going negative.
    return longer.size() > shorter.size() && longer.endsWith(shorter)
           && longer.at(longer.size() - shorter.size() - 1) == u'/';
}

} // namespace

bool namesSameFile(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || endsWithComponents(a, b) || endsWithComponents(b, a);
}

} // namespace qel::PathMatch
