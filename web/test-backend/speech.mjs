// The fake backend's spoken answer: 16-bit little-endian mono samples and their rate,
// from espeak-ng when it is installed, else a short tone.
import { spawnSync } from "node:child_process";

/** Short answer audio: 0.2 s of a 440 Hz tone, 16-bit little-endian mono at 22050 Hz. */
export function answerTone(sampleRate = 22050, seconds = 0.2) {
  const n = Math.round(sampleRate * seconds);
  const out = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) out.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / sampleRate) * 8000), i * 2);
  return out;
}

/**
 * The samples of a 16-bit PCM mono WAV file: {sampleRate, pcm}; null for any other form.
 * A streamed file (espeak-ng --stdout) leaves its sizes unset: the data run to the end.
 */
export function wavPcm(bytes) {
  const b = Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (b.length < 12 || b.toString("latin1", 0, 4) !== "RIFF" || b.toString("latin1", 8, 12) !== "WAVE") return null;
  let format = null;
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString("latin1", at, at + 4);
    const size = b.readUInt32LE(at + 4);
    const body = at + 8;
    if (id === "fmt " && body + 16 <= b.length) {
      format = { tag: b.readUInt16LE(body), channels: b.readUInt16LE(body + 2), rate: b.readUInt32LE(body + 4), bits: b.readUInt16LE(body + 14) };
    } else if (id === "data") {
      if (!format || format.tag !== 1 || format.channels !== 1 || format.bits !== 16 || format.rate === 0) return null;
      const end = Math.min(b.length, body + size);
      const pcm = b.subarray(body, body + Math.floor((end - body) / 2) * 2);
      return { sampleRate: format.rate, pcm: Buffer.from(pcm) };
    }
    at = body + size + (size % 2);
  }
  return null;
}

/**
 * `text` spoken by espeak-ng (its argument list, never a shell) as {sampleRate, pcm};
 * the tone when espeak-ng is missing, fails or says nothing.
 */
export function spokenAnswer(text, { speak = true } = {}) {
  if (speak) {
    const run = spawnSync("espeak-ng", ["--stdout", "-v", "en", "--", text], { timeout: 10_000, maxBuffer: 16 << 20 });
    if (run.status === 0 && run.stdout) {
      const wav = wavPcm(run.stdout);
      if (wav && wav.pcm.length > 0) return wav;
    }
  }
  return { sampleRate: 22050, pcm: answerTone() };
}
