#pragma once

#include <QList>
#include <QStringList>

namespace qel::SyntaxKeywords {

struct KeywordList {
    QStringList keys;  // the language keys that share the list
    QStringList words; // in the order they are cut into patterns
};

// Every list with its keys; a key named by none of them takes defaultWords().
const QList<KeywordList> &lists();
const QStringList &defaultWords();

} // namespace qel::SyntaxKeywords
