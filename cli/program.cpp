// SPDX-License-Identifier: GPL-3.0-or-later
// tm60e-cli, the program proper: every command, in the user's language. Loaded by the front
// (main.cpp) for everything but a plain read.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/args.h"
#include "cli/certificatemodule.h"
#include "cli/command.h"
#include "cli/context.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/tr.h"

namespace {

QString description() {
    return Cli::tr(
        "Reads and sets the parameters of a TM60-E temperature transmitter, backs its settings "
        "up to a profile and restores them, logs readings and listens to the line.");
}

// CLI11's help pads columns by bytes; Chinese text takes two cells a character and fewer
// than its bytes, so options are padded here by display width instead.
class WidthFormatter final : public CLI::Formatter {
  public:
    std::string make_option(const CLI::Option* opt, bool is_positional) const override {
        const QString name =
            QStringLiteral("  ") + qs(make_option_name(opt, is_positional) + make_option_opts(opt));
        const int width = static_cast<int>(get_column_width());
        QString out = padded(name, width);
        const QString desc = qs(make_option_desc(opt));
        if (!desc.isEmpty()) {
            if (displayWidth(name) >= width) {
                out += QLatin1Char('\n') + QString(width, QLatin1Char(' '));
            }
            QString indented = desc;
            indented.replace(QLatin1Char('\n'),
                             QLatin1Char('\n') + QString(width, QLatin1Char(' ')));
            out += indented;
        }
        return (out + QLatin1Char('\n')).toStdString();
    }
};

void translateFormatter(CLI::App& app) {
    auto f = app.get_formatter();
    f->label("Usage", Cli::tr("Usage").toStdString());
    f->label("OPTIONS", Cli::tr("OPTIONS").toStdString());
    f->label("SUBCOMMAND", Cli::tr("COMMAND").toStdString());
    f->label("Positionals", Cli::tr("Arguments").toStdString());
    f->label("REQUIRED", Cli::tr("REQUIRED").toStdString());
    f->column_width(34);
}

// The certificate command, or commission with --certificates.
bool needsGui(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a(argv[i]);
        if (a == "certificate" || a.rfind("--certificates", 0) == 0) {
            return true;
        }
    }
    return false;
}

// All that is left once a command has run and its port is closed is freeing what the system
// frees anyway (the parser's tree, Qt's global objects), which takes longer than the rest of
// a quick read: the process ends here. Built for AddressSanitizer it ends the usual way, so
// the leak check at exit still runs.
void endNow(std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>>& commands, Context& ctx,
            int rc) {
#if defined(__SANITIZE_ADDRESS__)
    (void)commands;
    (void)ctx;
    (void)rc;
#else
    commands.clear();  // files a command holds are closed
    ctx.disconnect();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(rc);
#endif
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tm60e_cli_program(int argc, char** argv) {
    // Certificates are drawn with Qt Gui, which needs a platform: the offscreen one unless the
    // user names another, so no display is needed.
    const bool drawing = needsGui(argc, argv);
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Qt Gui's start-up remarks (no XDG_RUNTIME_DIR, ...) are no business of a command line.
    const QtMessageHandler previous =
        drawing
            ? qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})
            : nullptr;
    // The module that draws them brings its QGuiApplication; without it the command says why
    // when it comes to write.
    QString moduleError;
    const CertificateModule* module = drawing ? certificateModule(moduleError) : nullptr;
    // Nothing of the command line runs an event loop or needs an application object but the
    // translators, which are installed on one, and the drawing module: without those, none is
    // made, and the start saves loading the locale.
    std::unique_ptr<QCoreApplication> application;
    if (module != nullptr) {
        application.reset(module->application(argc, argv));
    } else if (mayWantTranslation()) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    if (drawing) {
        qInstallMessageHandler(previous);
    }
    // The application object hands the user's locale to the C library as well: numbers in
    // results and files keep their point whatever the language ("109.73", as without it).
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("tm60e-cli"));
    // Calibration and certificates keep their texts in a file of their own.
    std::vector<std::unique_ptr<QTranslator>> translators;
    if (application) {
        for (const char* file : {"tm60e-cli", "tm60e-cli-calibrate"}) {
            auto t = std::make_unique<QTranslator>();
            if (t->load(QLocale::system(), QString::fromLatin1(file), QStringLiteral("_"),
                        QStringLiteral(":/i18n"))) {
                QCoreApplication::installTranslator(t.get());
                translators.push_back(std::move(t));
            }
        }
    }
    installInterruptHandler();

    Output out(std::cout, std::cerr, STDOUT_FILENO);
    Context ctx(out);

    CLI::App cli(description().toStdString(), "tm60e-cli");
    cli.formatter(std::make_shared<WidthFormatter>());
    translateFormatter(cli);
    const std::string options = Cli::tr("Options").toStdString();
    cli.set_help_flag("-h,--help", Cli::tr("show this help and exit").toStdString())
        ->group(options);
    cli.require_subcommand(1);
    cli.fallthrough();
    cli.footer(exitCodesHelp().toStdString());
    cli.set_version_flag("--version", std::string("tm60e-cli ") + TM60E_VERSION,
                         Cli::tr("show the version and exit").toStdString())
        ->group(options);
    addConnectionOptions(cli, ctx.options);

    const std::string group = Cli::tr("Commands").toStdString();
    const std::string subFooter =
        (Cli::tr("Connection options (-p, -b, --parity, --stop, -a, --timeout, --retries, -v, "
                 "--json) go before or after the command; see tm60e-cli --help.") +
         QStringLiteral("\n\n") + exitCodesHelp())
            .toStdString();
    // Only a command named on the line is built with its options: the others are listed for
    // the help and the unknown-command message, and are never parsed. Without any named, all
    // are built, so every error reads as before.
    const std::vector<CommandInfo> known = registeredCommands();
    auto named = [&](const char* name) {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], name) == 0) {
                return true;
            }
        }
        return false;
    };
    const bool anyNamed = std::any_of(known.begin(), known.end(),
                                      [&](const CommandInfo& info) { return named(info.name); });
    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const CommandInfo& info : known) {
        CLI::App* sub = cli.add_subcommand(info.name, info.description().toStdString());
        sub->group(group);
        if (anyNamed && !named(info.name)) {
            continue;
        }
        sub->set_help_flag("-h,--help", Cli::tr("show this help and exit").toStdString())
            ->group(options);
        sub->footer(subFooter);
        translateFormatter(*sub);
        auto command = info.make();
        command->configure(*sub);
        for (CLI::Option* o : sub->get_options()) {
            if (o->get_group() == "Options") {
                o->group(options);
            }
        }
        commands.emplace_back(sub, std::move(command));
    }

    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return cli.exit(e);  // --help, --version
        }
        QString what = parserMessage(e.what());
        // A word where the command belongs is an unknown command, not a missing one.
        const std::vector<std::string> rest = cli.remaining();
        if (e.get_name() == "RequiredError" && !rest.empty() && !rest.front().empty() &&
            rest.front()[0] != '-') {
            QStringList names;
            for (const CommandInfo& info : known) {
                names << QString::fromLatin1(info.name);
            }
            what = Cli::tr("unknown command '%1' (commands: %2)")
                       .arg(qs(rest.front()), names.join(QLatin1Char(' ')));
        } else if (e.get_name() == "RequiredError" && cli.get_subcommands().empty()) {
            what = Cli::tr("a command is required");
        }
        out.message(what + Cli::tr(" (see tm60e-cli --help)"));
        return kExitUsage;
    }
    ctx.defaults = applyConnectionDefaults(cli, ctx.options, cliConfigPath());
    for (const QString& w : ctx.defaults.warnings) {
        out.message(w);
    }
    for (auto& [sub, command] : commands) {
        if (sub->parsed()) {
            // config shows the settings and their faults itself.
            if (!command->showsSettings()) {
                if (const int rc = ctx.checkOptions(); rc != kExitOk) {
                    return rc;
                }
            }
            if (ctx.requestedStations().size() > 1 && !command->takesStationList()) {
                out.message(Cli::tr("%1: %2 takes one station; a list is for watch and scan")
                                .arg(ctx.addressLabel(), qs(sub->get_name())));
                return kExitUsage;
            }
            const int rc = command->run(ctx);
            // A command that said so itself has ended with kExitOutput already.
            if (out.failed() && rc != kExitOutput) {
                if (!out.readerGone()) {  // a reader that went away took what it wanted
                    out.message(Cli::tr("output failed: %1").arg(out.failure()));
                }
                return kExitOutput;
            }
            // A certificate's drawing module keeps its usual end.
            if (module == nullptr) {
                endNow(commands, ctx, rc);
            }
            return rc;
        }
    }
    out.message(Cli::tr("a command is required (see tm60e-cli --help)"));
    return kExitUsage;
}
