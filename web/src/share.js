// The share link: the files and the open tab, as JSON, compressed with raw
// deflate and written in base64url into the URL's fragment, so that opening
// the link restores them without a server.

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

async function pipe(bytes, transform) {
  const stream = new Blob([bytes]).stream().pipeThrough(transform);
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// Returns the fragment (without '#') for `files` (name to content) and the
// name of the open one.
export async function encodeShare(files, active) {
  const json = new TextEncoder().encode(JSON.stringify({ files, active }));
  return `z${toBase64Url(await pipe(json, new CompressionStream('deflate-raw')))}`;
}

// Returns { files, active } from a fragment made by encodeShare, or null when
// the fragment holds none.
export async function decodeShare(fragment) {
  const text = fragment.replace(/^#/, '');
  if (!text.startsWith('z')) return null;
  try {
    const json = await pipe(fromBase64Url(text.slice(1)), new DecompressionStream('deflate-raw'));
    const value = JSON.parse(new TextDecoder().decode(json));
    if (typeof value !== 'object' || value === null || typeof value.files !== 'object') return null;
    const files = {};
    for (const [name, content] of Object.entries(value.files)) {
      if (typeof content === 'string' && isSafeName(name)) files[name] = content;
    }
    return { files, active: typeof value.active === 'string' ? value.active : null };
  } catch {
    return null;
  }
}

// A file name the page keeps: relative, without '.' or '..' parts.
export function isSafeName(name) {
  if (typeof name !== 'string' || name === '' || name.length > 200) return false;
  if (name.startsWith('/')) return false;
  return name.split('/').every((part) => part !== '' && part !== '.' && part !== '..');
}
