/*
 * Assembles and runs the application. It registers the platform services and shared state with a
 * builder, puts the compiled access policy and the command handler in front of page commands, and
 * gives `setup` to run once the loop starts. A build failure aborts the start with a message;
 * otherwise the app runs, and the exit hook is called on the exit event.
 */
#include "lib/startup.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "bridge/commands.h"
#include "lib/access_policy.h"
#include "lib/build_config.h"
#include "lib/setup.h"
#include "menu/restart_item.h"
#include "menu/zoom.h"
#include "shell/abort.h"
#include "shell/deep_links.h"
#include "shell/gtk/gio_opener.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/libnotify_notifier.h"
#include "shell/gtk/message_dialogs.h"
#include "shell/instance_guard.h"
#include "signin/second_instance.h"
#include "updates/exit_hook.h"
#include "updates/updater_service.h"
#include "updates/updates.h"

namespace tarnel {

namespace {

std::string executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // On failure the path is empty, and that empty string is passed on to the backend and the
    // builder as is.
    return error ? std::string() : path.string();
}

}  // namespace

int run_application(int argc, char** argv) {
    const auto& config = build_config();

    shell::Builder builder;
    builder.service<shell::InstanceGuard>(std::make_shared<shell::InstanceGuard>(on_second_instance))
        .service<shell::DeepLinks>(std::make_shared<shell::DeepLinks>())
        .service<shell::Opener>(shell::gtk::make_opener())
        .service<shell::Notifier>(shell::gtk::make_notifier())
        .service<shell::Dialogs>(shell::gtk::make_dialogs())
        .service<UpdaterService>(std::make_shared<UpdaterService>());
    builder.manage(std::make_shared<Updates>())
        .manage(std::make_shared<Zoom>())
        .manage(std::make_shared<RestartItem>());
    // Compiled once here; the lambda keeps a copy, so no command check recompiles the patterns.
    const auto policy = AccessPolicy::compiled(config.frontend_url, config.app_host);
    builder.access_policy([policy](const std::string& command, const std::string& label, const std::string& url) {
        return policy.admits(command, label, url);
    });
    builder.command_handler(handle_command);
    builder.setup(setup);

    const auto executable = executable_path();
    // The arguments are copied into strings, program name included.
    auto app = builder.build(shell_config(config), shell::gtk::make_backend(executable),
                             std::vector<std::string>(argv, argv + argc), executable);
    if (!app) shell::abort_start("falha ao iniciar o Tarnel", app.error().message);

    app->run([](const shell::App& app, shell::RunEvent event) {
        // Only the exit event is acted on.
        if (event == shell::RunEvent::exit) run_exit_hook(app);
    });
    return 0;
}

}  // namespace tarnel
