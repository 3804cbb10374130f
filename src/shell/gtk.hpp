#pragma once
// GTK, WebKit and libsoup for the shell's window side, with g_autoptr for the one type it owns
// whose header declares no cleanup. Every GLib object the shell owns is held by g_autoptr or
// g_autofree; one handed to a callback is adopted by one there.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

G_DEFINE_AUTOPTR_CLEANUP_FUNC(WebKitScriptMessageReply, webkit_script_message_reply_unref)
