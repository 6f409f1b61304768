#pragma once

#include <QString>

// Files that cannot be read here are a shape the working copy meets (mode 000, another user's);
// the superuser reads them all the same. A case that needs them runs itself again in a child
// process without the capabilities that let it read every file: setpriv drops them from its
// bounding set, so nothing it starts has them either.
namespace qel::test::WithoutReadAll {

// Whether this process reads a file whatever its mode.
bool readsEveryFile();

struct Outcome {
    enum class Where {
        Here,    // this process cannot read every file: the case runs here
        InChild, // a child ran the case: passed and output tell how it went
        Nowhere, // the capabilities cannot be dropped: why says why
    };
    Where where = Where::Here;
    bool passed = false;
    QString output = {};
    QString why = {};
};

// Called first by such a case: tells where its body is to run, running it in a child when that is
// the place.
Outcome runCurrentCase();

// The same for a case that needs such files whatever happens: false when its body is not to run
// here, as a child ran it (its outcome is checked here) or no process here can be kept from
// reading every file (the case is skipped, saying why).
bool runsHere();

} // namespace qel::test::WithoutReadAll
