#pragma once
// GTK, WebKit and libsoup for the shell's window side. Every GLib object the shell owns is held
// by g_autoptr or g_autofree; one handed to a callback is adopted by one there.
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>
