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

export interface FakeBackend {
  url: string;
  port: number;
  state: {
    users: Map<string, FakeUser>;
    tickets: Map<string, string>;
    sessions: Map<string, { id: string; userId: string; token: string }>;
    wsSessions: Map<string, { userId: string; ticket: string }>;
    controlFrames: Array<Record<string, unknown>>;
    audioFrames: Array<{ type: number; bytes: Uint8Array }>;
    answerText: string;
  };
  requests: Array<{ method: string; path: string; authorization: string | null }>;
  close(): Promise<void>;
}

export function defaultSeed(): FakeSeed;
export function answerTone(sampleRate?: number, seconds?: number): Uint8Array;
export function startFakeBackend(options?: { port?: number; seed?: FakeSeed }): Promise<FakeBackend>;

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
