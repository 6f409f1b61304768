/*
 * Lets GoogleTest print the chat's value types readably when a comparison fails, and offers a
 * check for the form of generated ids. The PrintTo overloads stand in the namespace of the types
 * they print, where GoogleTest's argument-dependent lookup finds them; in the nested test
 * namespace they would be missed.
 */
#pragma once

#include "support/TestCases.h"
#include "workspace/chat/ChatBuildAction.h"
#include "workspace/chat/ChatLine.h"

#include <QRegularExpression>
#include <QString>

#include <ostream>

namespace qel {

// Actions in failure messages, as the workspace would name them.
inline void PrintTo(const ChatBuildAction &action, std::ostream *out)
{
    using Kind = ChatBuildAction::Kind;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    switch (action.kind()) {
    case Kind::NextBuild:
        *out << "nextBuild(deployAfter: " << action.deployAfter() << ')';
        return;
    case Kind::UniversalRepair:
        *out << "universalRepair(" << action.stack().toStdString() << ')';
        return;
    case Kind::CodegenThenNext:
        *out << "codegenThenNext(deployAfter: " << action.deployAfter() << ')';
        return;
    case Kind::CodegenThenRepair:
        *out << "codegenThenRepair(" << action.stack().toStdString() << ')';
        return;
    case Kind::ClarifyTargets:
        *out << "clarifyTargets(\"" << action.message().toStdString() << "\")";
        return;
    case Kind::FlutterBuild:
        *out << "flutterBuild";
        return;
    case Kind::OfferDeploy:
        *out << "offerDeploy";
        return;
    case Kind::CodegenThenFlutter:
        *out << "codegenThenFlutter";
        return;
    case Kind::BuildBoth:
        *out << "buildBoth";
        return;
    }
}

// The id is printed too, because two lines with equal role and text can still differ by it.
inline void PrintTo(const ChatLine &line, std::ostream *out)
{
    *out << '{' << line.role.toStdString() << ": \"" << line.text.toStdString() << "\" #" << line.id.toStdString()
         << '}';
}

namespace test {

// The standard 36-character UUID text with upper-case digits.
inline bool isUpperCaseUuid(const QString &text)
{
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(text).hasMatch();
}

} // namespace test
} // namespace qel
