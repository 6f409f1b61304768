// The Dart texts the source repair writes in place of a damaged file.
#include "workspace/repair/DartSourceHeal.h"

#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qel::DartSourceHeal {

namespace {

// The material library's names that the stub screen uses: a class of the same name would shadow
// them inside its own file.
bool shadowsStubName(const QString &name)
{
    // The comparison is exact and minds case. A file "center.dart" would give a class "Center",
    // and the Center(child: …) in its own stub would then mean the screen itself and not the
    // layout widget.
    static const QStringList used{u"BuildContext"_s, u"Center"_s,        u"Scaffold"_s, u"StatelessWidget"_s,
                                  u"Text"_s,         u"Widget"_s,        u"Key"_s,      u"State"_s,
                                  u"Object"_s,       u"StatefulWidget"_s};
    return used.contains(name);
}

bool isAsciiLetter(QChar c)
{
    // Tested by range because QChar::isLetter accepts letters of every script, and a Dart
    // identifier holds only ASCII ones.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiLetterOrDigit(QChar c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// A Dart single-quoted string literal's content.
QString dartQuoted(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size());
    // A backslash or a quote would end or bend the literal, and "$" would start an interpolation:
    // it's $5 becomes it\'s \$5.
    for (const QChar c : text) {
        if (c == u'\\' || c == u'\'' || c == u'$')
            quoted += u'\\';
        quoted += c;
    }
    return quoted;
}

} // namespace

// Joins the pieces between underscores, each with its first letter raised, and then mends names
// that could not stand as a class. "2fa_code" gives "2faCode", which starts with a digit and so
// becomes "Screen2faCode"; "text" gives "Text", which the stub uses, and so becomes "TextScreen".
// A stem with nothing usable in it gives "Screen".
QString className(const QString &fileStem)
{
    QString name;
    for (const QString &piece : fileStem.split(u'_', Qt::SkipEmptyParts)) {
        QString kept;
        for (const QChar c : piece) {
            if (isAsciiLetterOrDigit(c))
                kept += c;
        }
        // A piece written wholly in another script loses all its characters, and kept[0] below
        // needs at least one.
        if (kept.isEmpty())
            continue;
        // Only the first character changes, so capitals further in survive: "myURL_page" gives
        // "MyURLPage". A digit stays as it is.
        kept[0] = kept[0].toUpper();
        name += kept;
    }
    // The empty test comes first because front() may not be called on an empty string.
    if (name.isEmpty() || !isAsciiLetter(name.front()))
        name.prepend(u"Screen"_s);
    if (shadowsStubName(name))
        name += u"Screen"_s;
    return name;
}

// The name goes unescaped into the class declaration and the constructor, which is why it must
// already be a class name; only the text shown on screen is quoted. The constructor is const, so
// reconstructMain's "const HomeScreen()" also compiles against a stub made for home_screen.dart.
QString stubScreen(const QString &className)
{
    return u"import 'package:flutter/material.dart';\n\nclass "_s + className
           + u" extends StatelessWidget {\n  const "_s + className
           + u"({super.key});\n  @override\n  Widget build(BuildContext context) {\n    return const Scaffold(body: Center(child: Text('"_s
           + dartQuoted(className) + u"')));\n  }\n}\n"_s;
}

// Builds the file from what is on disk at the moment of the call: each known screen or service
// that exists adds its import, and each service a provider as well. With none of them present the
// result needs nothing but the material library.
QString reconstructMain(const QString &projectRoot)
{
    // Only presence is asked. The files are not read, so the class names written below are taken
    // from the file names.
    const auto exists = [&projectRoot](const QString &path) { return QFileInfo::exists(projectRoot + u'/' + path); };
    const bool home = exists(u"lib/screens/home_screen.dart"_s);
    const bool api = exists(u"lib/services/api_client.dart"_s);
    const bool auth = exists(u"lib/services/auth_service.dart"_s);
    const bool course = exists(u"lib/services/course_service.dart"_s);
    const bool progress = exists(u"lib/services/progress_service.dart"_s);

    // Order matters here: MultiProvider nests its entries with the first outermost, and a
    // ProxyProvider finds its ApiClient only among those before it. The ApiClient entry therefore
    // has to stay first.
    QStringList providers;
    if (api)
        providers.append(u"        Provider(create: (_) => ApiClient()),"_s);
    if (auth)
        providers.append(u"        Provider(create: (_) => AuthService()),"_s);
    // The named "api" argument fits the constructor that healService inserts into the service.
    // Without an ApiClient file the type cannot be named in main.dart, so the service is then
    // created with no argument.
    if (course && api)
        providers.append(
            u"        ProxyProvider<ApiClient, CourseService>(update: (_, api, __) => CourseService(api: api)),"_s);
    else if (course)
        providers.append(u"        Provider(create: (_) => CourseService()),"_s);
    if (progress && api)
        providers.append(
            u"        ProxyProvider<ApiClient, ProgressService>(update: (_, api, __) => ProgressService(api: api)),"_s);
    else if (progress)
        providers.append(u"        Provider(create: (_) => ProgressService()),"_s);

    QStringList imports{u"import 'package:flutter/material.dart';"_s};
    // Imported only when a provider is listed, since a project that does not depend on the package
    // could not resolve the import.
    if (!providers.isEmpty())
        imports.append(u"import 'package:provider/provider.dart';"_s);
    if (home)
        imports.append(u"import 'screens/home_screen.dart';"_s);
    if (api)
        imports.append(u"import 'services/api_client.dart';"_s);
    if (auth)
        imports.append(u"import 'services/auth_service.dart';"_s);
    if (course)
        imports.append(u"import 'services/course_service.dart';"_s);
    if (progress)
        imports.append(u"import 'services/progress_service.dart';"_s);

    // Both forms are const expressions, and the fallback uses material widgets alone, so the app
    // still has a first page when there is no home screen.
    const QString homeExpression =
        home ? u"const HomeScreen()"_s : u"const Scaffold(body: Center(child: Text('Home')))"_s;
    // MaterialApp sits below MultiProvider so that pages pushed on its navigator can also reach
    // the services. The explicit QString gives both arms of the conditional one type, even where
    // "+" yields a string builder.
    const QString returned =
        providers.isEmpty()
            ? QString(
                u"    return MaterialApp(\n      title: 'App',\n      debugShowCheckedModeBanner: false,\n      home: "_s
                + homeExpression + u",\n    );"_s)
            : QString(
                u"    return MultiProvider(\n      providers: [\n"_s + providers.join(u'\n')
                + u"\n      ],\n      child: MaterialApp(\n        title: 'App',\n        debugShowCheckedModeBanner: false,\n        home: "_s
                + homeExpression + u",\n      ),\n    );"_s);

    // The inserted part brings its own "return" and semicolon, so the text after it only closes
    // build and the class.
    return imports.join(u'\n')
           + u"\n\nvoid main() {\n  runApp(const App());\n}\n\nclass App extends StatelessWidget {\n  const App({super.key});\n\n  @override\n  Widget build(BuildContext context) {\n"_s
           + returned + u"\n  }\n}\n"_s;
}

QString reconstructCourseDetail()
{
    // A raw literal, so that Dart's quotes and "${…}" stand as written; only the closing delimiter
    // with "dart" ends it. The "../" imports resolve from a folder directly below "lib", such as
    // "lib/screens". Both futures are made in initState, because making them in build would send
    // the requests again on each rebuild.
    return uR"dart(import 'package:flutter/material.dart';
import 'package:provider/provider.dart';
import '../models/course.dart';
import '../models/lesson.dart';
import '../services/api_client.dart';
import 'lesson_player_screen.dart';

class CourseDetailScreen extends StatefulWidget {
  const CourseDetailScreen({super.key, required this.courseId});

  final String courseId;

  @override
  State<CourseDetailScreen> createState() => _CourseDetailScreenState();
}

class _CourseDetailScreenState extends State<CourseDetailScreen> {
  late Future<Course> _courseFuture;
  late Future<List<Lesson>> _lessonsFuture;

  @override
  void initState() {
    super.initState();
    final api = context.read<ApiClient>();
    _courseFuture = api.getCourse(widget.courseId);
    _lessonsFuture = api.getLessons(widget.courseId);
  }

  @override
  Widget build(BuildContext context) {
    return Scaffold(
      appBar: AppBar(title: const Text('Course')),
      body: FutureBuilder<Course>(
        future: _courseFuture,
        builder: (context, snapshot) {
          if (snapshot.connectionState == ConnectionState.waiting) {
            return const Center(child: CircularProgressIndicator());
          }
          if (snapshot.hasError) {
            return Center(child: Text('Error: ${snapshot.error}'));
          }
          final course = snapshot.data;
          if (course == null) {
            return const Center(child: Text('Course not found'));
          }
          return ListView(
            padding: const EdgeInsets.all(16),
            children: [
              Text(course.title, style: Theme.of(context).textTheme.headlineSmall),
              const SizedBox(height: 8),
              Text(course.description),
              const SizedBox(height: 24),
              FutureBuilder<List<Lesson>>(
                future: _lessonsFuture,
                builder: (context, lessonsSnapshot) {
                  final lessons = lessonsSnapshot.data ?? <Lesson>[];
                  return Column(
                    children: [
                      for (final lesson in lessons)
                        ListTile(
                          title: Text(lesson.title),
                          trailing: const Icon(Icons.play_arrow),
                          onTap: () => Navigator.of(context).push(
                            MaterialPageRoute(
                              builder: (_) => LessonPlayerScreen(
                                courseId: widget.courseId,
                                lessonId: lesson.id,
                              ),
                            ),
                          ),
                        ),
                    ],
                  );
                },
              ),
            ],
          );
        },
      ),
    );
  }
}
)dart"_s;
}

} // namespace qel::DartSourceHeal
