# Draws the seven small cat avatars (2-frame animated GIFs, 32 x 32): python3 tools/draw_overlay_cats.py assets/overlay/cat
import struct, math, sys, os
out = sys.argv[1]

def lzw(pixels, min_size):
    clear, eoi = 1 << min_size, (1 << min_size) + 1
    size = min_size + 1
    table = {(i,): i for i in range(clear)}
    nxt = eoi + 1
    bits, nbits, data = 0, 0, bytearray()
    def put(code):
        nonlocal bits, nbits
        bits |= code << nbits; nbits += size
        while nbits >= 8:
            data.append(bits & 255); bits >>= 8; nbits -= 8
    put(clear)
    w = ()
    for p in pixels:
        wc = w + (p,)
        if wc in table: w = wc; continue
        put(table[w])
        if nxt < 4096:
            table[wc] = nxt; nxt += 1
            if nxt > (1 << size) and size < 12: size += 1
        else:
            put(clear); table = {(i,): i for i in range(clear)}; nxt = eoi + 1; size = min_size + 1
        w = (p,)
    if w: put(table[w])
    put(eoi)
    if nbits: data.append(bits & 255)
    return bytes(data)

def blocks(b):
    o = bytearray()
    for i in range(0, len(b), 255):
        o.append(len(b[i:i+255])); o += b[i:i+255]
    return bytes(o) + b'\0'

def frame(state, t):
    W = H = 32
    px = [0] * (W * H)
    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H: px[y * W + x] = c
    cx, cy, r = 16, 18, 11
    # ears: triangles with the apex up, drawn under the head
    twitch = 1 if (state == 'listening' and t) else 0
    for e in (-1, 1):
        ax, ay = cx + e * 8, 3 + (twitch if e == 1 else 0)
        for y in range(ay, 13):
            half = (y - ay) * 0.45
            for x in range(int(ax - half - 1), int(ax + half + 2)):
                dx = abs(x - ax)
                if dx <= half + 0.5: put(x, y, 1 if dx > half - 1 or y == ay else 2)
    for y in range(H):
        for x in range(W):
            d = math.hypot(x - cx, (y - cy) * 1.1)
            if d <= r: put(x, y, 2 if d < r - 1.5 else 1)
    # eyes
    closed = state in ('muted', 'offline') or (state == 'idle' and t) or (state == 'thinking')
    for e in (-1, 1):
        ex, ey = cx + e * 4, cy - 2
        if closed:
            for j in range(-1, 2): put(ex + j, ey, 1)
        elif state == 'error':
            for j in range(-1, 2): put(ex + j, ey + j, 3); put(ex + j, ey - j, 3)
        else:
            for j in range(-1, 1):
                for k in range(-1, 2): put(ex + j + (1 if state == 'thinking' else 0), ey + k, 3)
    # nose and mouth
    put(cx, cy + 2, 1); put(cx - 1, cy + 3, 1); put(cx + 1, cy + 3, 1)
    if state == 'speaking' and t:
        for j in range(-2, 3):
            for k in range(4, 7): put(cx + j, cy + k, 3 if abs(j) < 2 and k < 6 else 1)
    if state == 'thinking':
        dots = 1 + t
        for i in range(dots + 1): put(25 + i * 2, 5, 3)
    if state == 'muted':
        for i in range(-4, 5): put(cx + i, cy + 5 + (1 if t else 0), 1)
    return px

bodies = {'idle': (0xF2, 0xA6, 0x5A), 'listening': (0x7B, 0xC8, 0x6C), 'thinking': (0xA0, 0x8C, 0xE8),
          'speaking': (0x5A, 0xB4, 0xF2), 'muted': (0x9A, 0x9A, 0x9A), 'error': (0xE8, 0x5A, 0x5A),
          'offline': (0x60, 0x60, 0x68)}
for state, body in bodies.items():
    pal = bytes([0, 0, 0, 0x22, 0x1E, 0x28, *body, 0xFF, 0xFF, 0xFF])
    g = bytearray(b'GIF89a') + struct.pack('<HHBBB', 32, 32, 0xF1, 0, 0) + pal
    g += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for t in (0, 1):
        g += b'\x21\xF9\x04' + bytes([0x09]) + struct.pack('<H', 60 if state != 'speaking' else 25) + b'\x00\x00'
        g += b'\x2C' + struct.pack('<HHHHB', 0, 0, 32, 32, 0)
        g += bytes([2]) + blocks(lzw(frame(state, t), 2))
    g += b'\x3B'
    open(os.path.join(out, state + '.gif'), 'wb').write(g)
