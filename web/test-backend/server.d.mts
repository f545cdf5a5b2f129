import type { SessionListStore } from "./sessions.mjs";
import type { ClientStateServerState } from "./clientState.mjs";

export interface FakeUser {
  id: string;
  email: string | null;
  full_name: string | null;
  username: string | null;
  image_url: string | null;
  /** The answer of the access check: its status and its body (a text is sent as it is). */
  alpha: { status: number; body: unknown };
}

export interface FakeSeed {
  users: FakeUser[];
  tickets: Record<string, string>;
}

/** What a committed turn's type-1 audio held: 16-bit mono samples at 16000 Hz. */
export interface HeardFacts {
  samples: number;
  duration_ms: number;
  /** Of full scale. */
  rms: number;
  peak: number;
  dbfs: number | null;
  hz: number | null;
}

export interface FakeTurn {
  press_id: string | null;
  heard: HeardFacts;
  answer: string;
  answer_audio: { sample_rate: number; bytes: number };
}

export interface FakeBackend {
  url: string;
  port: number;
  state: ClientStateServerState & {
    users: Map<string, FakeUser>;
    tickets: Map<string, string>;
    sessions: Map<string, { id: string; userId: string; token: string }>;
    wsSessions: Map<string, { userId: string; ticket: string }>;
    controlFrames: Array<Record<string, unknown>>;
    audioFrames: Array<{ type: number; bytes: Uint8Array }>;
    turns: FakeTurn[];
    /** null: the answer says what the turn's audio held. */
    answerText: string | null;
    sessionList: SessionListStore;
  };
  requests: Array<{ method: string; path: string; authorization: string | null }>;
  close(): Promise<void>;
}

export function defaultSeed(): FakeSeed;
export function answerTone(sampleRate?: number, seconds?: number): Uint8Array;
export function startFakeBackend(options?: {
  port?: number;
  seed?: FakeSeed;
  describeHeard?: boolean;
  speak?: boolean;
  log?: (line: string) => void;
  sessionsFile?: string | null;
  localBillingPages?: boolean;
}): Promise<FakeBackend>;
export function readSessions(file: string): Array<{ id: string; userId: string; token: string }>;

export interface TestSocket {
  opened: Promise<void>;
  sendText(text: string): void;
  sendBinary(bytes: Uint8Array): void;
  close(): void;
}
export function openTestSocket(
  url: string,
  handlers?: { onText?: (text: string) => void; onBinary?: (bytes: Uint8Array) => void },
): TestSocket;
