/*
 * Holds the keyword vocabulary of the syntax colouring as plain data: rows that pair language keys
 * with words, and one general word list for keys without a row. Each list is typed as a single
 * space-separated literal and cut into words by one helper. Both public functions build their data
 * on the first call and afterwards return a reference to the same constant object, so they can be
 * called in either order and share no other state. No lookup happens here: the caller searches the
 * rows for its key and turns to the general list itself when none matches.
 */
#include "workspace/editor/SyntaxKeywords.h"

using namespace Qt::StringLiterals;

namespace qel::SyntaxKeywords {

namespace {

// Turns one literal into a word list, keeping the typed order and case: "true false null" gives
// the three entries true, false and null. Order matters because the words are matched in the order
// they stand here, so moving a word within a literal moves it in the matching too.
QStringList split(const QString &spaced)
{
    // Skipping empty parts keeps a doubled or trailing space from yielding an empty word, which as
    // an alternative in a regular expression would match at any position. It cannot mend a missing
    // space: adjacent literals are joined before the cut, so a line that continues on the next
    // must end in a space, or "const" and "var" would become the single word "constvar".
    return spaced.split(u' ', Qt::SkipEmptyParts);
}

} // namespace

// The reference stays valid until the program's statics are destroyed, so callers may hold on to
// it or to a row without copying.
const QList<KeywordList> &lists()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together. Keys are in lower case, the form that normalize() produces, and each stands in one
    // row only; a key added to a second row would make the result depend on how the caller
    // searches. Words keep their case: the sql row has SELECT but not select, and yaml lists true
    // and True separately. The key "auto" has its own place in the typescript row, so it does not
    // reach the general list.
    static const QList<KeywordList> table{
        {{u"dart"_s},
         split(u"import export library part class enum extends with implements mixin abstract static final const "
               "var late void return if else for while do switch case break continue try catch finally throw "
               "async await yield new this super true false null typedef required factory get set operator "
               "covariant sealed base interface assert is as in on show hide deferred"_s)},
        {{u"swift"_s},
         split(u"import class struct enum protocol extension func var let return if else for while switch case "
               "break continue guard defer try catch throw async await true false nil self Self static public "
               "private fileprivate internal open override init inout where associatedtype actor some any "
               "throws rethrows lazy weak unowned mutating nonmutating indirect required convenience final "
               "dynamic optional available"_s)},
        {{u"typescript"_s, u"tsx"_s, u"javascript"_s, u"jsx"_s, u"auto"_s},
         split(u"import export from default class extends implements function return const let var if else for "
               "while switch case break continue try catch finally throw async await new this typeof "
               "instanceof true false null undefined interface type enum public private protected static "
               "readonly namespace declare as of in yield package super delete void with debugger arguments"_s)},
        {{u"python"_s},
         split(u"import from as class def return if elif else for while break continue try except finally "
               "raise with yield async await True False None lambda pass global nonlocal assert del match case "
               "and or not is in"_s)},
        {{u"go"_s},
         split(u"package import func return var const type struct interface if else for range switch case "
               "break continue go defer select map chan true false nil fallthrough goto default"_s)},
        {{u"rust"_s},
         split(u"fn let mut const struct enum impl trait pub use mod crate return if else for while loop match "
               "break continue async await true false self Self where ref move dyn unsafe extern type as in "
               "super box become do final macro priv static abstract override typeof unsized virtual yield"_s)},
        {{u"java"_s, u"kotlin"_s},
         split(u"package import class interface extends implements public private protected static final void "
               "return if else for while switch case break continue try catch finally throw new this super "
               "true false null abstract synchronized volatile native enum record sealed permits fun val var "
               "object companion data suspend override open internal typealias when is in by constructor init "
               "lateinit crossinline noinline reified inline infix operator tailrec external annotation actual "
               "expect"_s)},
        {{u"csharp"_s},
         split(u"using namespace class struct interface enum public private protected internal static void "
               "return if else for foreach while switch case break continue try catch finally throw new this "
               "base true false null async await var const readonly override virtual abstract sealed partial "
               "record where get set value yield lock checked unchecked unsafe fixed stackalloc sizeof typeof "
               "nameof when and or not"_s)},
        {{u"c"_s, u"cpp"_s},
         split(u"include define ifdef ifndef endif pragma class struct enum typedef return if else for while "
               "switch case break continue try catch throw new delete this true false nullptr const static "
               "public private protected virtual template typename namespace using auto extern inline sizeof "
               "volatile register goto default union friend operator explicit mutable wchar_t bool char int "
               "long short float double signed unsigned void"_s)},
        {{u"php"_s},
         split(u"namespace use class interface trait extends implements function return if else elseif for "
               "foreach while switch case break continue try catch finally throw new public private protected "
               "static const var echo print true false null array as instanceof match fn readonly yield clone "
               "declare die empty enddeclare endfor endforeach endif endswitch endwhile eval exit isset list "
               "or xor and"_s)},
        {{u"ruby"_s},
         split(u"require require_relative class module def end return if elsif else unless for while until "
               "case when break next redo retry begin rescue ensure raise yield super self true false nil "
               "attr_reader attr_writer attr_accessor do then alias and or not defined undef"_s)},
        {{u"shell"_s},
         split(u"if then else elif fi for while do done case esac function return export local echo cd pwd "
               "exit source set unset readonly declare typeset select until in shift trap wait eval exec "
               "time"_s)},
        {{u"sql"_s},
         split(u"SELECT FROM WHERE INSERT UPDATE DELETE CREATE DROP ALTER TABLE INDEX JOIN LEFT RIGHT INNER "
               "OUTER ON AND OR NOT NULL AS ORDER BY GROUP HAVING LIMIT OFFSET VALUES INTO SET PRIMARY KEY "
               "FOREIGN REFERENCES UNIQUE DEFAULT TRUE FALSE DISTINCT UNION ALL EXISTS BETWEEN LIKE IN IS ASC "
               "DESC COUNT SUM AVG MIN MAX"_s)},
        {{u"yaml"_s}, split(u"true false null yes no on off True False None"_s)},
        {{u"toml"_s, u"ini"_s}, split(u"true false"_s)},
        {{u"html"_s, u"xml"_s, u"vue"_s, u"svelte"_s},
         split(u"html head body div span script style template slot component meta link title header footer "
               "main nav section article aside form input button label select option textarea img a ul ol li "
               "table tr td th thead tbody p h1 h2 h3 h4 h5 h6"_s)},
        {{u"css"_s, u"scss"_s},
         split(u"important from to and or not only screen media keyframes supports charset import namespace "
               "url var calc min max clamp"_s)},
        {{u"json"_s}, split(u"true false null"_s)},
        {{u"graphql"_s},
         split(u"query mutation subscription fragment schema type interface union enum input extend scalar "
               "implements on true false null"_s)},
        {{u"prisma"_s}, split(u"model enum datasource generator type view provider url previewFeatures"_s)},
        {{u"dockerfile"_s},
         split(u"FROM RUN CMD LABEL EXPOSE ENV ADD COPY ENTRYPOINT VOLUME USER WORKDIR ARG ONBUILD STOPSIGNAL "
               "HEALTHCHECK SHELL"_s)},
        {{u"groovy"_s},
         split(u"def class return if else for while switch case break continue try catch finally throw new "
               "true false null in as import package static final public private protected abstract extends "
               "implements interface enum assert synchronized"_s)},
    };
    // Every row holds at least one word, the shortest being toml and ini with two; keep it so,
    // since keywordList() promises a list that is never empty.
    return table;
}

// A separate function and not a row of the table, because no key names this list: it applies only
// after a search of lists() has failed.
const QStringList &defaultWords()
{
    // Mixes the spellings of several languages, such as function, def, fn and func, so that text
    // in an unlisted language still gets some keywords coloured. Built once like the table, and
    // independent of it.
    static const QStringList words =
        split(u"if else for while return true false null class function const var let import export async "
              "await try catch def fn func struct enum type package public private static void new this"_s);
    return words;
}

} // namespace qel::SyntaxKeywords
