#!/usr/bin/env bash
# Resident memory of the program at the hub's first paint: the sum of VmRSS of the
# program and every process below it (web and network processes), under Xvfb with a
# private home, over several runs; prints each run and the median.
#
#   tools/measure_rss.sh [BINARY] [RUNS]     (defaults: build/kavomate, 3)
#
# The first paint is the first moment the hub window ("Kavo Hub") shows more than a
# plain background: its pixels that no other window covers are read with XGetImage
# until they hold at least three colours (the page's background and its first text).
# Needs Xvfb and python3.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
binary="$(realpath "${1:-$here/build/kavomate}")"
runs="${2:-3}"
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }

# Waits until the window titled $1 on $DISPLAY shows at least $2 colours (max 90 s).
wait_painted() {
  python3 - "$1" "$2" <<'PY'
import ctypes, ctypes.util, sys, time
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_uint8)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]
class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("pad", ctypes.c_long * 16)]
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore = ERROR_HANDLER(lambda d, e: 0)  # windows come and go while they are listed
x.XSetErrorHandler(ignore)
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XGetImage.restype = ctypes.POINTER(XImage)
x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                         ctypes.POINTER(ctypes.c_uint)]
x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
x.XFree.argtypes = [ctypes.c_void_p]
title, wanted = sys.argv[1].encode(), int(sys.argv[2])
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x.XDefaultRootWindow(display)
screen = XWindowAttributes()
x.XGetWindowAttributes(display, root, ctypes.byref(screen))

def attributes(w):
    attrs = XWindowAttributes()
    ok = x.XGetWindowAttributes(display, w, ctypes.byref(attrs))
    return attrs if ok else None

# The window titled `title` and the viewable top-level windows stacked above it.
def find():
    r, p, children, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
    if not x.XQueryTree(display, root, ctypes.byref(r), ctypes.byref(p), ctypes.byref(children), ctypes.byref(n)):
        return None, []
    found, above = None, []
    for i in range(n.value):  # bottom to top
        name = ctypes.c_char_p()
        if x.XFetchName(display, children[i], ctypes.byref(name)) and name.value == title:
            found, above = children[i], []
        elif found:
            a = attributes(children[i])
            if a and a.map_state == 2:
                above.append((a.x, a.y, a.x + a.width, a.y + a.height))
    if children:
        x.XFree(children)
    return found, above

# Distinct colours of the window's pixels on the screen that no other window covers.
def colours(w, above):
    attrs = attributes(w)
    if not attrs or attrs.map_state != 2:
        return 0
    # Only the part on the screen can be read (an unmanaged window may be larger).
    width = min(attrs.width, screen.width - max(attrs.x, 0))
    height = min(attrs.height, screen.height - max(attrs.y, 0))
    if width <= 0 or height <= 0:
        return 0
    img = x.XGetImage(display, w, 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not img:
        return 0
    im = img.contents
    rows, cols, stride, step = im.height, im.width, im.bytes_per_line, max(1, im.bits_per_pixel // 8)
    raw = ctypes.string_at(im.data, stride * rows)
    x.XFree(im.data)
    x.XFree(img)
    seen = set()
    for row in range(0, rows, 2):
        base = row * stride
        sy = attrs.y + row
        for col in range(0, cols, 2):
            sx = attrs.x + col
            if any(l <= sx < r and t <= sy < b for l, t, r, b in above):
                continue
            at = base + col * step
            seen.add(raw[at:at + step])
    return len(seen)

end = time.monotonic() + 90
while time.monotonic() < end:
    w, above = find()
    if w and colours(w, above) >= wanted:
        sys.exit(0)
    time.sleep(0.05)
sys.exit("the window %s did not paint" % title.decode())
PY
}

# Sum of VmRSS (kB) of $1 and every process below it.
tree_rss_kb() {
  local pids=("$1") all total=0 i=0
  all="$(ps -e -o pid=,ppid=)"
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(awk -v p="${pids[$i]}" '$2 == p { print $1 }' <<<"$all"); do pids+=("$child"); done
    i=$((i + 1))
  done
  for pid in "${pids[@]}"; do
    local kb
    kb="$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)"
    total=$((total + ${kb:-0}))
  done
  echo "$total ${#pids[@]}"
}

one_run() {
  local home xvfb_pid app_pid display fifo
  home="$(mktemp -d)"
  mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
  fifo="$home/displayfd" && mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
  xvfb_pid=$!
  read -r display <"$fifo"
  (
    export DISPLAY=":$display" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
      XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
    setsid "$binary" 2>"$home/stderr" &  # a process group of its own, ended as one
    app_pid=$!
    status=0
    if wait_painted "Kavo Hub" 3; then
      read -r kb count < <(tree_rss_kb "$app_pid")
      echo "$kb $count"
    else
      status=1
    fi
    kill -TERM -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    kill -KILL -- "-$app_pid" 2>/dev/null || true
    exit $status
  ) || { kill "$xvfb_pid" 2>/dev/null; rm -rf "$home"; return 1; }
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$home"
}

results=()
for n in $(seq 1 "$runs"); do
  read -r kb count < <(one_run) || { echo "run $n failed" >&2; exit 1; }
  echo "run $n: $((kb / 1024)) MiB in $count processes"
  results+=("$kb")
done
median="$(printf '%s\n' "${results[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')"
echo "median: $((median / 1024)) MiB ($median kB) over $runs runs of $binary"
