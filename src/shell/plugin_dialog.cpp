// The dialog plug-in: the native file choosers for a folder to open and a file to save.
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk.hpp"
#include "shell/plugin_args.hpp"
#include "shell/plugins.hpp"
#include "shell/seams.hpp"
#include "shell/window.hpp"

namespace mq::shell {

namespace {

// The path travels as JSON text, so a quote in it is escaped: /a"b is sent as "/a\"b".
command::Answer path_answer(const std::string& path) {
  return command::Answer::value_json(json::write_compact(json::Value(path)));
}

// A shown chooser, until it is closed.
struct DialogCall {
  command::Reply reply;
  GtkFileChooserNative* chooser;
};

// Takes back the call allocated in show_dialog; leaving the scope frees it and drops the chooser's
// reference, so this may run only once per dialog. A response other than accept, or an accept
// without a local file name, answers null.
void dialog_done(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogCall> call(static_cast<DialogCall*>(data));
  g_autoptr(GtkFileChooserNative) chooser = call->chooser;
  command::Answer answer = command::Answer::null();
  if (response == GTK_RESPONSE_ACCEPT) {
    g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // File names on Linux are bytes and need not be UTF-8, which JSON text requires.
    if (file) answer = path_answer(json::lossy_utf8(file));
  }
  call->reply(std::move(answer));
}

void show_dialog(bool save, PluginCall& call) {
  auto options = dialog_options(call.name, call.args);
  if (!options) return call.reply(command::Answer::reject(options.error()));
  // Asked after the options are checked, so ill-typed ones are refused in scripted runs too and
  // use up no answer.
  if (auto scripted = scripted_dialog_answer())
    return call.reply(*scripted ? path_answer(**scripted) : command::Answer::null());
  // Saving ignores `directory`: it picks a file name even when the page passes true.
  bool directory = !save && options->directory;
  std::string title = options->title.value_or(save        ? "Save"
                                              : directory ? "Choose a folder"
                                                          : "Open");
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), main_window(),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
      nullptr, nullptr);
  GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  // Saving to /home/u/a.txt starts in /home/u with a.txt filled in, unless that path is an
  // existing folder, which is then opened itself. A relative path becomes the suggested name when
  // saving and is ignored when opening.
  if (auto& def = options->default_path; def && !def->empty()) {
    if (def->front() == '/') {
      if (save && !g_file_test(def->c_str(), G_FILE_TEST_IS_DIR)) {
        g_autofree char* dir = g_path_get_dirname(def->c_str());
        g_autofree char* base = g_path_get_basename(def->c_str());
        gtk_file_chooser_set_current_folder(files, dir);
        gtk_file_chooser_set_current_name(files, base);
      } else {
        gtk_file_chooser_set_current_folder(files, def->c_str());
      }
    } else if (save) {
      gtk_file_chooser_set_current_name(files, def->c_str());
    }
  }
  for (const auto& [name, extensions] : options->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& e : extensions) gtk_file_filter_add_pattern(filter, ("*." + e).c_str());
    gtk_file_chooser_add_filter(files, filter);
  }
  // `call` is gone once run_plugin returns, while the answer comes when the dialog closes, so the
  // reply moves to the heap. dialog_done owns it from here.
  auto* shown = new DialogCall{std::move(call.reply), chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(dialog_done), shown);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

void dialog_open(PluginCall& call) { show_dialog(false, call); }

void dialog_save(PluginCall& call) { show_dialog(true, call); }

}  // namespace mq::shell
