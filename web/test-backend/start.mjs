// Starts the fake backend for a whole app: its canned answers say what a turn's audio
// held and are spoken (espeak-ng when installed, else a tone). Used by
// `scripts/run` and by the app's end-to-end tests.
//
//   node start.mjs (--settings FILE | --port N) [--tone] [--sessions FILE] [-- PROGRAM ARGS...]
//     Listens on the port of FILE's backend_base_url (or N) and prints
//     "fake-backend listening http://127.0.0.1:N". With a program: starts it, stops the
//     backend when it ends and exits with its status; without: runs until SIGTERM or SIGINT.
//     --sessions keeps the sign-in sessions in that file across starts.
//   node start.mjs --write-settings OUT --from FILE
//     Writes OUT: FILE with the backend and login-site addresses on a free loopback port
//     (the port OUT already names while it is free); OUT is rewritten only when it changes.
import { spawn } from "node:child_process";
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { constants } from "node:os";
import { pathToFileURL } from "node:url";
import { startFakeBackend } from "./server.mjs";

const LOOPBACK = /^http:\/\/127\.0\.0\.1:(\d{1,5})\/?$/;

/** The port of an "http://127.0.0.1:<port>" address; null for any other form. */
export function loopbackPort(url) {
  const m = typeof url === "string" ? LOOPBACK.exec(url) : null;
  const port = m ? Number(m[1]) : 0;
  return port > 0 && port < 65536 ? port : null;
}

function readJson(file) {
  const value = JSON.parse(readFileSync(file, "utf8"));
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw new Error(`${file}: not a JSON object`);
  return value;
}

/** The backend port a settings file names. Throws when it is not a loopback address. */
export function settingsPort(file) {
  const url = readJson(file).backend_base_url;
  const port = loopbackPort(url);
  if (port === null) throw new Error(`${file}: backend_base_url must be http://127.0.0.1:<port>, not ${JSON.stringify(url)}`);
  return port;
}

/** Resolves true when `port` can be listened on at 127.0.0.1 now. */
export function portIsFree(port) {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

function anyFreePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/**
 * Writes the hand-run settings `out` from `from` (see the head of this file); answers the port.
 * The port is the one `out` names, else the one of `from`, whichever is free first (so that the
 * build of the test settings and this one agree while it is free), else any free one; every
 * address of `from`'s backend port follows it.
 */
export async function writeLocalSettings(out, from) {
  const base = readJson(from);
  const basePort = loopbackPort(base.backend_base_url);
  let previous = null;
  try {
    if (existsSync(out)) previous = settingsPort(out);
  } catch {
    previous = null;
  }
  let port = null;
  for (const candidate of [previous, basePort]) {
    if (port === null && candidate !== null && (await portIsFree(candidate))) port = candidate;
  }
  port ??= await anyFreePort();
  const address = `http://127.0.0.1:${port}`;
  const settings = { ...base };
  if (basePort !== null) {
    for (const [key, value] of Object.entries(settings)) {
      if (typeof value === "string") settings[key] = value.split(`127.0.0.1:${basePort}`).join(`127.0.0.1:${port}`);
    }
  }
  Object.assign(settings, { backend_base_url: address, web_login_url: address, auth_provider: "test" });
  const text = `${JSON.stringify(settings, null, 2)}\n`;
  const old = existsSync(out) ? readFileSync(out, "utf8") : null;
  if (old !== text) {
    writeFileSync(`${out}.tmp`, text);
    renameSync(`${out}.tmp`, out);
  }
  return port;
}

function parseArgs(argv) {
  const at = argv.indexOf("--");
  const own = at >= 0 ? argv.slice(0, at) : argv;
  const program = at >= 0 ? argv.slice(at + 1) : [];
  const opts = { program, tone: false };
  for (let i = 0; i < own.length; i++) {
    const a = own[i];
    const value = () => {
      const v = own[++i];
      if (v === undefined) throw new Error(`${a} needs a value`);
      return v;
    };
    if (a === "--settings") opts.settings = value();
    else if (a === "--port") opts.port = Number(value());
    else if (a === "--write-settings") opts.writeSettings = value();
    else if (a === "--from") opts.from = value();
    else if (a === "--tone") opts.tone = true;
    else if (a === "--sessions") opts.sessions = value();
    else if (a === "--cancel-ack") opts.cancelAck = value();
    else throw new Error(`unknown argument ${a}`);
  }
  return opts;
}

async function main(argv) {
  const opts = parseArgs(argv);
  if (opts.writeSettings !== undefined) {
    if (opts.from === undefined) throw new Error("--write-settings needs --from");
    await writeLocalSettings(opts.writeSettings, opts.from);
    return;
  }
  const port = opts.settings !== undefined ? settingsPort(opts.settings) : opts.port;
  if (!Number.isInteger(port) || port <= 0 || port >= 65536) throw new Error("give --settings FILE or --port N");
  // Signals are heard from the start: one that comes before the backend listens ends it at once.
  let backend = null;
  let child = null;
  let ending = false;
  const end = async (code) => {
    if (ending) return;
    ending = true;
    await backend?.close();
    process.exit(code);
  };
  for (const signal of ["SIGTERM", "SIGINT"]) {
    process.on(signal, () => {
      if (child && child.exitCode === null && child.signalCode === null) child.kill(signal);
      else void end(0);
    });
  }
  backend = await startFakeBackend({
    port,
    describeHeard: true,
    speak: !opts.tone,
    sessionsFile: opts.sessions ?? null,
    localBillingPages: true,
    ...(opts.cancelAck !== undefined ? { cancelAck: opts.cancelAck } : {}),
    log: (line) => process.stderr.write(`[fake-backend] ${line}\n`),
  });
  process.stdout.write(`fake-backend listening ${backend.url}\n`);
  if (opts.program.length === 0) return;
  child = spawn(opts.program[0], opts.program.slice(1), { stdio: "inherit" });
  child.once("error", (e) => {
    process.stderr.write(`[fake-backend] cannot start ${opts.program[0]}: ${e.message}\n`);
    void end(127);
  });
  child.once("exit", (code, signal) => void end(code ?? 128 + (constants.signals[signal] ?? 0)));
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  main(process.argv.slice(2)).catch((e) => {
    process.stderr.write(`[fake-backend] ${e instanceof Error ? e.message : String(e)}\n`);
    process.exit(2);
  });
}
