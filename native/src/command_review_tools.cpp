// The tool rules the classifier asks when the file rules gave no verdict: git, publishing and
// the network, then disks, databases and infrastructure. Each family looks at its own command
// words, so the order matters only for the few words two families share.
#include "command_review_internal.h"

namespace pelko::native::review {

namespace {

constexpr Text kPushDeletes = "Deletes a remote branch.";
constexpr Text kForcePush = "Force-pushes to a remote.";
constexpr Text kProtectedPush = "Pushes to a protected branch.";
constexpr Text kDiscards = "Discards uncommitted changes.";
constexpr Text kUntracked = "Deletes untracked files.";
constexpr Text kStash = "Deletes stashed changes.";
constexpr Text kBranch = "Deletes a branch.";
constexpr Text kTag = "Deletes a tag.";
constexpr Text kRewrites = "Rewrites history.";
constexpr Text kWorktree = "Deletes a worktree with its changes.";
constexpr Text kGitHubDelete = "Deletes on GitHub.";
constexpr Text kGitHubApi = "Changes data through the GitHub API.";
constexpr Text kRemote = "Runs commands on another machine.";

// Consulted only when the command touches a place outside the project: a subcommand listed here
// skips the outside verdict, and any other one gets it. Adding a name therefore waives that check
// for all of its options.
constexpr Text kReadOnlyGit[] = {
    "status",   "log",      "diff",         "show",     "rev-parse", "ls-files",
    "ls-tree",  "blame",    "grep",         "describe", "shortlog",  "cat-file",
    "rev-list", "show-ref", "for-each-ref", "help",     "version",
};
// Matched against the name a push writes to, after any "refs/heads/" prefix has been dropped, so
// entries here are bare branch names.
constexpr Text kProtectedBranches[] = {"main", "master",  "trunk", "production",
                                       "prod", "release", "stable"};

// Compares whole words at any position, so "--force" is found after other operands, but
// "--force=x" would not match it.
bool has(Words words, Text literal) {
    for (std::size_t i = 0; i < words.count; ++i) {
        if (words[i].text == literal)
            return true;
    }
    return false;
}

// The first and second words that are not empty and do not begin with "-".
struct Operands {
    Text first;
    Text second;
};

// "image push x" gives first = "image" and second = "push". With fewer operands the remaining
// fields stay default, and the rules that compare them with command words simply do not match.
Operands operandsOf(Words args) {
    Operands out;
    int found = 0;
    for (std::size_t i = 0; i < args.count && found < 2; ++i) {
        if (!isOperand(args[i].text))
            continue;
        (found++ == 0 ? out.first : out.second) = args[i].text;
    }
    return out;
}

// Folds A to Z only and leaves every other byte as it is, so the result does not depend on the
// locale.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the first argument is folded. The second must already be lowercase: ("GET", "get") matches,
// while ("get", "GET") does not.
bool equalsFolded(Text text, Text lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lowerAscii(text[i]) != lower[i])
            return false;
    }
    return true;
}

// The size test runs first, so head is never asked for more characters than the text has.
bool startsWithFolded(Text text, Text lower) {
    return text.size() >= lower.size() && equalsFolded(head(text, lower.size()), lower);
}

// "release" matches through the list and "release/1.2" through the prefix, while "releases"
// matches neither.
bool isProtectedBranch(Text name) {
    return isOneOf(name, kProtectedBranches) || (name.size() >= 8 && startsWith(name, "release/"));
}

// ---- git ----

// Keys whose value git runs as a program (or that pull in configuration that may set one).
// Section and key names are compared without regard to ASCII case, as git does.
constexpr Text kProgramKeys[] = {
    "core.pager",
    "core.editor",
    "core.sshcommand",
    "core.fsmonitor",
    "core.hookspath",
    "core.askpass",
    "core.gitproxy",
    "core.alternaterefscommand",
    "sequence.editor",
    "diff.external",
    "credential.helper",
    "gpg.program",
    "uploadpack.packobjectshook",
    "include.path",
    "sendemail.smtpserver",
};
// Sections whose every key may name a program: `pager.<command>`, `filter.<driver>.*`, ...
constexpr Text kProgramSections[] = {"pager.",    "filter.",    "merge.",   "includeif.",
                                     "difftool.", "mergetool.", "browser.", "man."};
// Final key names that run a program under any subsection (diff.<driver>.textconv, ...).
constexpr Text kProgramLeaves[] = {".textconv",   ".command",     ".helper", ".program",
                                   ".uploadpack", ".receivepack", ".cmd",    ".path"};

bool endsWithFolded(Text text, Text lower) {
    // Without the size test the unsigned subtraction would wrap around for a text shorter than the
    // ending.
    return text.size() >= lower.size() &&
           equalsFolded(tail(text, text.size() - lower.size()), lower);
}

// Tries exact keys, then section prefixes, then final names. Any hit is enough, and the value
// plays no part, so setting such a key to a harmless value is reported as well.
bool gitKeyRunsProgram(Text key) {
    for (const Text& k : kProgramKeys) {
        if (equalsFolded(key, k))
            return true;
    }
    for (const Text& section : kProgramSections) {
        if (startsWithFolded(key, section))
            return true;
    }
    // A key of three parts (section.subsection.name) with a program-naming final name.
    const std::size_t first = key.find('.');
    // Two different dot positions mean at least three parts. "diff.word.textconv" has dots at 4
    // and 9 and goes on to the final names, while "user.path" has a single dot and is left alone.
    if (first != Text::npos && key.rfind('.') != first) {
        // The entries carry their leading dot, so ".path" matches "a.b.path" but not "a.b.mypath".
        for (const Text& leaf : kProgramLeaves) {
            if (endsWithFolded(key, leaf))
                return true;
        }
    }
    return false;
}

} // namespace

// The key is judged before the value: a program key counts even with no value, while an alias
// counts only when a value is present and begins with "!". Setting "alias.st" to "status" gives
// false, and setting "alias.x" to " !ls" gives true.
bool gitSettingRunsProgram(Text key, bool hasValue, Text value) {
    if (gitKeyRunsProgram(key))
        return true;
    if (!startsWithFolded(key, "alias.") || !hasValue)
        return false;
    // An alias whose value starts with "!" runs the rest as a shell command.
    while (!value.empty() && (value[0] == ' ' || value[0] == '\t'))
        value.remove_prefix(1);
    return !value.empty() && value[0] == '!';
}

// Cuts at the first "=", so the value may hold further ones: "alias.x=!a=b" becomes key "alias.x"
// and value "!a=b". Without "=" the whole setting is the key and is passed on as having no value.
bool gitConfigRunsProgram(Text setting) {
    const std::size_t equals = setting.find('=');
    const Text key = equals == Text::npos ? setting : head(setting, equals);
    return gitSettingRunsProgram(key, equals != Text::npos,
                                 equals == Text::npos ? Text{} : tail(setting, equals + 1));
}

namespace {

// A `--config-env` setting names an environment variable whose value is not known: any key that
// could run a program, an alias among them, cannot be judged.
bool gitConfigEnvRunsProgram(Text setting) {
    const std::size_t equals = setting.find('=');
    const Text key = equals == Text::npos ? setting : head(setting, equals);
    return gitKeyRunsProgram(key) || startsWithFolded(key, "alias.");
}

// `git config` writing a setting that makes git run a program: the key and value as the old
// form ("git config KEY VALUE") and the new one ("git config set KEY VALUE") take them.
bool configWritesProgram(Words rest) {
    // These options take the next word as their value. It has to be skipped, or in "-f cfg
    // core.pager less" the file name would be taken for the key.
    constexpr Text kValueOptions[] = {"-f", "--file", "--blob", "--type", "--default", "--comment"};
    // Words that make the command something other than a write of a value. They count only before
    // the first operand, since after it the same word can be the value.
    constexpr Text kReading[] = {"--get",
                                 "--get-all",
                                 "--get-regexp",
                                 "--get-urlmatch",
                                 "--list",
                                 "-l",
                                 "--unset",
                                 "--unset-all",
                                 "--edit",
                                 "-e",
                                 "--remove-section",
                                 "--rename-section",
                                 "get",
                                 "list",
                                 "unset",
                                 "edit",
                                 "rename-section",
                                 "remove-section"};
    Text operands[3];
    std::size_t count = 0;
    for (std::size_t i = 0; i < rest.count; ++i) {
        const Text w = rest[i].text;
        // In "alias.l list" the key is already stored when "list" arrives, so "list" is kept as
        // the value instead of ending the check.
        if (isOneOf(w, kReading) && count == 0)
            return false;
        if (isOneOf(w, kValueOptions)) {
            ++i;
            continue;
        }
        if (!w.empty() && w[0] == '-')
            continue;
        // "set" is the action only ahead of the key. In "user.name set" it is the value, and count
        // is already 1 by then.
        if (count == 0 && w == "set")
            continue;
        // Bounds the writes to the array; operands after the third are dropped, as only the first
        // two are used.
        if (count < 3)
            operands[count++] = w;
    }
    // A key alone is a read in the old form ("git config core.pager"), so a value must follow
    // before the setting is judged.
    return count > 1 && gitSettingRunsProgram(operands[0], true, operands[1]);
}

// Returns at the first word that matches, so word order picks the reason: "origin main --force" is
// reported as a push to a protected branch, "--force origin main" as a force-push.
ReviewVerdict pushRule(Words rest) {
    bool remoteSeen = false;
    for (std::size_t i = 0; i < rest.count; ++i) {
        const Text w = rest[i].text;
        // A refspec with nothing before the colon, such as ":old", deletes "old" on the remote.
        // The size test keeps out a lone ":", which deletes nothing.
        if (w == "--delete" || w == "-d" || (w.size() >= 2 && w[0] == ':'))
            return verdictOf(kPushDeletes);
        // The prefix takes in "--force-with-lease" and its variants, which can still replace
        // remote history.
        if (w == "--force" || w == "-f" || w == "--mirror" ||
            (w.size() >= 8 && startsWith(w, "--force-")))
            return verdictOf(kForcePush);
        // A leading "+" forces that one refspec without any option, so "+main" is reported here
        // before its branch name is looked at.
        if (clusterHas(w, 'f') || (w.size() >= 2 && w[0] == '+'))
            return verdictOf(kForcePush);
        // Must stay below the option checks above, because it passes over whatever options they
        // did not match.
        if ((w.size() >= 2 && w[0] == '-') || w.empty() || w == "-")
            continue;
        // The first plain word is the remote and not a branch: "push main" names a remote called
        // "main" and gets no verdict from the branch check.
        if (!remoteSeen) {
            remoteSeen = true;
            continue;
        }
        // What counts is the side written to. "HEAD:refs/heads/main" yields "refs/heads/main" and
        // then, 11 characters shorter, "main". "main:topic" yields "topic". Without a colon the
        // word names both sides.
        const std::size_t colon = w.rfind(':');
        Text destination = colon == Text::npos ? w : tail(w, colon + 1);
        if (startsWith(destination, "refs/heads/"))
            destination.remove_prefix(11);
        if (isProtectedBranch(destination))
            return verdictOf(kProtectedPush, destination);
    }
    return {};
}

// "-D" is enough alone. Otherwise the delete and force flags are gathered over all words, so they
// may come in either order or be separate. A plain "-d" gets no verdict, as git itself refuses to
// delete an unmerged branch that way.
ReviewVerdict branchRule(Words rest) {
    bool deletes = false, force = false;
    for (std::size_t i = 0; i < rest.count; ++i) {
        const Text w = rest[i].text;
        if (w == "-D")
            return verdictOf(kBranch);
        deletes = deletes || w == "--delete" || clusterHas(w, 'd');
        force = force || w == "--force" || clusterHas(w, 'f');
    }
    return deletes && force ? verdictOf(kBranch) : ReviewVerdict{};
}

// Reads the global options in front of the subcommand, then judges the subcommand with the words
// after it. Settings that run a program are checked first, then writes outside the project, then
// the rules per subcommand, so an earlier reason hides a later one.
ReviewVerdict gitRules(Words args, const ReviewContext& context) {
    if (args.count == 0)
        return {};
    bool outside = context.outsideDirectory;
    bool runsProgram = false;
    std::size_t i = 0;
    // Can only turn outside on: a later path inside the project does not undo an earlier one
    // outside it, or the context's own flag. An empty path is ignored.
    auto judged = [&](Text path) {
        outside = outside || (!path.empty() && isOutsideProject(context, path));
    };
    // The first word that does not begin with "-" becomes the subcommand. Options with a separate
    // value must therefore step over two words, or "-C dir status" would be read as subcommand
    // "dir".
    while (i < args.count && !args[i].text.empty() && args[i].text[0] == '-') {
        const Text w = args[i].text;
        // An option that lacks its value falls through to the last branch and is passed as a
        // single word, so nothing is read beyond args.
        const bool hasNext = i + 1 < args.count;
        if ((w == "-C" || w == "--git-dir" || w == "--work-tree") && hasNext) {
            judged(args[i + 1].text);
            i += 2;
        } else if (w == "-c" && hasNext) {
            runsProgram = runsProgram || gitConfigRunsProgram(args[i + 1].text);
            i += 2;
        } else if (w == "--config-env" && hasNext) {
            runsProgram = runsProgram || gitConfigEnvRunsProgram(args[i + 1].text);
            i += 2;
        } else if (w == "--namespace" && hasNext) {
            i += 2;
        } else if (w.size() >= 10 && startsWith(w, "--git-dir=")) {
            // 10, 12 and 13 below are the lengths of the option names with their "=", so tail
            // leaves just the value.
            judged(tail(w, 10));
            ++i;
        } else if (w.size() >= 12 && startsWith(w, "--work-tree=")) {
            judged(tail(w, 12));
            ++i;
        } else if (startsWith(w, "--config-env=")) {
            runsProgram = runsProgram || gitConfigEnvRunsProgram(tail(w, 13));
            ++i;
        } else {
            ++i;
        }
    }
    // A program named by configuration runs whatever the subcommand, also with none.
    if (runsProgram)
        return verdictOf(reasons::kUnreadable);
    // Reached with only global options, as in "git --version".
    if (i >= args.count)
        return {};
    const Text sub = args[i].text;
    const Words rest = args.from(i + 1);
    // Comes ahead of the subcommand rules, so a forced push run with "-C" on an outside directory
    // is reported as a write outside.
    if (outside && !isOneOf(sub, kReadOnlyGit))
        return verdictOf(reasons::kWritesOutside);
    if (sub == "config" && configWritesProgram(rest))
        return verdictOf(reasons::kUnreadable);
    if (sub == "push")
        return rest.count == 0 ? ReviewVerdict{} : pushRule(rest);
    // "--soft" and the default mode leave the files in the working tree alone, so they get no
    // verdict.
    if (sub == "reset")
        return has(rest, "--hard") || has(rest, "--merge") || has(rest, "--keep")
                   ? verdictOf(kDiscards)
                   : ReviewVerdict{};
    // "--" introduces paths and "." is one, and checking out paths overwrites the files there. A
    // plain branch switch gets no verdict, since git refuses it when local changes would be lost.
    if (sub == "checkout")
        return has(rest, "--") || has(rest, ".") || has(rest, "-f") || has(rest, "--force")
                   ? verdictOf(kDiscards)
                   : ReviewVerdict{};
    // restore writes to the working tree unless "--staged" stands alone. No flag gives the
    // verdict, "--staged" gives none, and "--staged --worktree" gives it again.
    if (sub == "restore") {
        const bool staged = has(rest, "--staged") || has(rest, "-S");
        const bool worktree = has(rest, "--worktree") || has(rest, "-W");
        return !staged || worktree ? verdictOf(kDiscards) : ReviewVerdict{};
    }
    // A clean without a force flag, such as the "-n" preview, gets no verdict.
    if (sub == "clean") {
        for (std::size_t k = 0; k < rest.count; ++k) {
            if (clusterHas(rest[k].text, 'f') || rest[k].text == "--force")
                return verdictOf(kUntracked);
        }
        return {};
    }
    if (sub == "stash")
        return has(rest, "clear") || has(rest, "drop") ? verdictOf(kStash) : ReviewVerdict{};
    if (sub == "branch")
        return branchRule(rest);
    if (sub == "tag")
        return has(rest, "-d") || has(rest, "--delete") ? verdictOf(kTag) : ReviewVerdict{};
    if (sub == "rebase" || sub == "filter-branch" || sub == "filter-repo")
        return verdictOf(kRewrites);
    // Reflog entries can be the last thing that keeps a dropped commit reachable, so expiring or
    // deleting them counts as rewriting history.
    if ((sub == "update-ref" && has(rest, "-d")) ||
        (sub == "reflog" && (has(rest, "expire") || has(rest, "delete"))))
        return verdictOf(kRewrites);
    // Without force git refuses to remove a worktree that has changes, so only the forced form is
    // reported.
    if (sub == "worktree" && has(rest, "remove") && (has(rest, "--force") || has(rest, "-f")))
        return verdictOf(kWorktree);
    return {};
}

// ---- Publishing and the network ----

constexpr Text kPublishFirst[] = {"pnpm",  "bun",  "cargo", "poetry", "flit", "uv",
                                  "hatch", "deno", "jsr",   "vsce",   "ovsx"};

// Tools with a fixed subcommand position are matched on their leading operands. The others have
// all their words searched, because the telling word can stand further back or be an option.
bool publishes(Text name, Words args, const Operands& op) {
    if (name == "npm")
        return op.first == "publish" || op.first == "unpublish" || op.first == "deprecate";
    if (name == "yarn")
        return op.first == "publish" || (op.first == "npm" && op.second == "publish");
    if (isOneOf(name, kPublishFirst))
        return op.first == "publish";
    if (name == "gem" || name == "podman" || name == "helm")
        return op.first == "push";
    // buildx publishes through an option of its build ("buildx build --push"), so that form cannot
    // be seen in the operands alone.
    if (name == "docker")
        return op.first == "push" || (op.first == "buildx" && has(args, "--push")) ||
               (op.first == "image" && op.second == "push");
    if (name == "twine")
        return op.first == "upload";
    // Covers twine started as a module, as in "python -m twine upload dist/x".
    if (name == "python" || name == "python3")
        return has(args, "-m") && has(args, "twine") && has(args, "upload");
    // Maven takes several phases in a row: in "mvn clean deploy" the first operand is "clean".
    if (name == "mvn")
        return has(args, "deploy");
    if (name == "pod" || name == "dotnet")
        return has(args, "push");
    if (name == "swift")
        return op.first == "package-registry" && has(args, "publish");
    return false;
}

ReviewVerdict ghRule(Words args, const Operands& op) {
    if (op.first == "release" && (op.second == "create" || op.second == "upload"))
        return verdictOf(reasons::kPublishes);
    if ((op.first == "repo" || op.first == "release") && op.second == "delete")
        return verdictOf(kGitHubDelete);
    if (op.first != "api")
        return {};
    // Accepts the method attached or as the next word: "-XDELETE", "-X DELETE", "--method=DELETE"
    // and "--method DELETE" all give "DELETE". Every method named is checked, and one other than
    // GET, in any case, is enough.
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text w = args[i].text;
        Text method;
        bool found = true;
        if (w.size() >= 9 && startsWith(w, "--method="))
            method = tail(w, 9);
        else if (w.size() > 2 && startsWith(w, "-X"))
            method = tail(w, 2);
        else if ((w == "-X" || w == "--method") && i + 1 < args.count)
            method = args[++i].text;
        else
            found = false;
        if (found && !equalsFolded(method, "get"))
            return verdictOf(kGitHubApi);
    }
    return {};
}

// Looks for two signs of sending: a method other than GET or HEAD, or an option that carries a
// body or file. They are independent, so "-X GET -d a=1" is still reported, at "-d".
ReviewVerdict curlRule(Words args) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text w = args[i].text;
        Text method;
        bool found = false;
        if (w.size() > 2 && startsWith(w, "-X")) {
            method = tail(w, 2);
            found = true;
        } else if ((w == "-X" || w == "--request") && i + 1 < args.count &&
                   !args[i + 1].text.empty()) {
            // Moves past the method so it is not examined again as a word of its own.
            method = args[++i].text;
            found = true;
        }
        if (found && !equalsFolded(method, "get") && !equalsFolded(method, "head"))
            return verdictOf(reasons::kSendsData);
        // The prefixes take in the whole families, such as "--data-raw", "--data-binary" and
        // "--form-string".
        if (w == "-d" || w == "-F" || w == "-T" || w == "--upload-file" || w == "--json" ||
            (w.size() >= 6 && (startsWith(w, "--data") || startsWith(w, "--form"))))
            return verdictOf(reasons::kSendsData);
    }
    return {};
}

// Goes by option names alone: "--post-data" and "--post-file" share a prefix, and "--method"
// counts whatever value it has.
ReviewVerdict wgetRule(Words args) {
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text w = args[i].text;
        if ((w.size() >= 7 && (startsWith(w, "--post-") || startsWith(w, "--body-"))) ||
            (w.size() >= 8 && startsWith(w, "--method")))
            return verdictOf(reasons::kSendsData);
    }
    return {};
}

// Every ssh command gets the verdict except one shape: "-T" with a host and no remote command, as
// in "ssh -T git@host". "ssh -T host ls" has two positional words and is reported.
ReviewVerdict sshRule(Words args) {
    // Option letters whose value is the next word when they stand alone. In "-T -i key host" the
    // word "key" is skipped, which leaves one positional word. An attached value, as in "-p22", is
    // part of its own word and skips nothing.
    constexpr Text kValueLetters = "bcDEeFIiJLlmOoPpQRSWw";
    std::size_t positional = 0;
    for (std::size_t i = 0; i < args.count; ++i) {
        const Text w = args[i].text;
        if (w.size() < 2 || w[0] != '-')
            ++positional;
        else if (w.size() == 2 && contains(kValueLetters, w[1]))
            ++i;
    }
    if (has(args, "-T") && positional < 2)
        return {};
    return verdictOf(kRemote);
}

// An empty result means no network rule matched, and the caller goes on to the later families.
// That is how "docker push" is settled here while "docker volume rm" reaches the infrastructure
// rules.
ReviewVerdict networkRules(Text name, Words args, const Operands& op) {
    if (publishes(name, args, op))
        return verdictOf(reasons::kPublishes);
    if (name == "gh")
        return ghRule(args, op);
    if (name == "curl")
        return args.count == 0 ? ReviewVerdict{} : curlRule(args);
    if (name == "wget")
        return args.count == 0 ? ReviewVerdict{} : wgetRule(args);
    if (name == "scp" || name == "sftp" || name == "ftp" || name == "telnet")
        return verdictOf(reasons::kSendsData);
    // With "-z" netcat only tests whether ports are open and sends no data.
    if (name == "nc" || name == "ncat" || name == "netcat")
        return has(args, "-z") ? ReviewVerdict{} : verdictOf(reasons::kSendsData);
    if (name == "rsync") {
        for (std::size_t i = 0; i < args.count; ++i) {
            const Text w = args[i].text;
            // A colon marks a remote place such as "host:dir", as source or destination. Words
            // that begin with "." or "/" are local paths even with a colon in them, and those with
            // "-" are options.
            if (!w.empty() && w[0] != '-' && w[0] != '.' && w[0] != '/' && contains(w, ':'))
                return verdictOf(reasons::kSendsData);
        }
        return {};
    }
    if (name == "ssh")
        return sshRule(args);
    return {};
}

// ---- Disks, databases and infrastructure ----

constexpr Text kDataClients[] = {"psql",    "mysql", "mariadb",  "sqlite3",
                                 "mongosh", "mongo", "redis-cli"};

ReviewVerdict databaseRules(Text name, Words args) {
    if (name == "dropdb" || name == "dropuser")
        return verdictOf(reasons::kDatabase);
    // Each word is tested by itself, so in psql -c "DROP TABLE t" the SQL is found without knowing
    // which option carries it.
    if (isOneOf(name, kDataClients)) {
        for (std::size_t i = 0; i < args.count; ++i) {
            if (isDestructiveDataText(args[i].text))
                return verdictOf(reasons::kDatabase);
        }
        return {};
    }
    if (name == "prisma")
        return has(args, "migrate") && has(args, "reset") ? verdictOf(reasons::kDatabase)
                                                          : ReviewVerdict{};
    if (name == "rails" || name == "rake")
        return has(args, "db:drop") || has(args, "db:reset") || has(args, "db:schema:load")
                   ? verdictOf(reasons::kDatabase)
                   : ReviewVerdict{};
    return {};
}

// Whether the command deletes or replaces what an infrastructure or container tool manages.
bool deletesInfrastructure(Text name, Words args, Text first) {
    // A forced replace deletes the object and creates it anew, unlike a plain replace.
    if (name == "kubectl")
        return first == "delete" || first == "drain" ||
               (first == "replace" && has(args, "--force"));
    if (name == "helm")
        return first == "uninstall" || first == "delete";
    // Without the approval flag apply asks before it changes anything, so only the unattended form
    // is reported, along with "-destroy", which turns apply into a destroy.
    if (name == "terraform" || name == "tofu")
        return first == "destroy" ||
               (first == "apply" && (has(args, "-auto-approve") || has(args, "--auto-approve") ||
                                     has(args, "-destroy")));
    if (name == "pulumi")
        return first == "destroy" || (first == "up" && (has(args, "--yes") || has(args, "-y")));
    // The service name comes before the action ("s3 rm", "ec2 terminate-instances"), so all words
    // are searched, and the prefixes cover the actions of every service.
    if (name == "aws") {
        for (std::size_t i = 0; i < args.count; ++i) {
            const Text w = args[i].text;
            if (w == "rm" || w == "rb" || (w.size() >= 7 && startsWith(w, "delete-")) ||
                (w.size() >= 10 && startsWith(w, "terminate-")))
                return true;
        }
        return false;
    }
    if (name == "gcloud")
        return has(args, "delete");
    // "prune" follows different object names, so any position counts. Removing a volume is
    // reported even without force, as the data goes with it, while removing containers or images
    // is reported only with a force flag.
    if (name == "docker" || name == "podman")
        return has(args, "prune") ||
               (first == "volume" && (has(args, "rm") || has(args, "remove"))) ||
               ((first == "rm" || first == "rmi") && (has(args, "-f") || has(args, "--force")));
    return false;
}

ReviewVerdict reviewInfrastructureRules(Text name, Words args, Text first) {
    return deletesInfrastructure(name, args, first) ? verdictOf(reasons::kInfrastructure)
                                                    : ReviewVerdict{};
}

} // namespace

bool isDestructiveDataText(Text text) {
    constexpr std::size_t kLimit = 256;
    // Text too long for the buffer is taken as destructive without being read. This test must come
    // before the copy, which relies on it to stay within lowered; exactly 256 characters still
    // fit.
    if (text.size() > kLimit)
        return true;
    char lowered[kLimit];
    for (std::size_t i = 0; i < text.size(); ++i)
        lowered[i] = lowerAscii(text[i]);
    // A view into the local buffer, valid only inside this function. The buffer has no terminator,
    // hence the explicit length.
    const Text low(lowered, text.size());
    if (low == "flushall" || low == "flushdb")
        return true;
    // The patterns are lowercase because the text was folded, so "db.dropDatabase()" is found as
    // "dropdatabase". The space after "drop" keeps a column such as "dropped_at" from matching.
    if (low.find("drop ") != Text::npos || low.find("truncate ") != Text::npos ||
        low.find("flushall") != Text::npos || low.find("flushdb") != Text::npos ||
        low.find("dropdatabase") != Text::npos)
        return true;
    // " from " has to follow the first "delete": "DELETE FROM t" matches, while "select a from t
    // where b = 'delete'" does not.
    const std::size_t del = low.find("delete");
    return del != Text::npos && tail(low, del).find(" from ") != Text::npos;
}

// git is settled entirely by its own rules and returns even when they give no verdict. Other tools
// pass through the families in turn, and the first verdict wins: "helm push" ends at publishing,
// while "helm uninstall" gets nothing there and reaches the infrastructure rules.
ReviewVerdict reviewToolRules(Text name, Words args, const ReviewContext& context) {
    if (name == "git")
        return gitRules(args, context);
    const Operands op = operandsOf(args);
    if (const ReviewVerdict verdict = networkRules(name, args, op))
        return verdict;
    if (name == "diskutil") {
        const Text f = op.first;
        // The prefixes cover groups of verbs such as "eraseDisk" and "eraseVolume". Others, like
        // "list", give no verdict, and the later families are not asked.
        return startsWith(f, "erase") || startsWith(f, "zero") || startsWith(f, "secureErase") ||
                       f == "partitionDisk"
                   ? verdictOf(reasons::kErases)
                   : ReviewVerdict{};
    }
    if (const ReviewVerdict verdict = databaseRules(name, args))
        return verdict;
    return reviewInfrastructureRules(name, args, op.first);
}

} // namespace pelko::native::review
