// A static file server for the built page on 127.0.0.1, on a free port: only the files of
// one folder, by exact name, nothing outside it. For the tests of a host's page and of what
// goes wrong, `options` may add pages (`pages`: name to HTML), leave files out (`missing`:
// names answered 404) and change a file (`rewrite`: name to a function of its text).
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize, sep } from 'node:path';
import { gzipSync } from 'node:zlib';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.wasm': 'application/wasm',
};

// Starts serving `root`; resolves to { url, close(), transferred() } where transferred()
// gives the bytes sent since start (compressed where the client accepts gzip, as a static
// host that compresses would).
export async function serve(root, options = {}) {
  const pages = options.pages || {};
  const missing = new Set(options.missing || []);
  const rewrite = options.rewrite || {};
  let transferred = 0;
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    const name = path === '/' ? 'index.html' : path.slice(1);
    const file = normalize(join(root, name));
    if (name.includes('\0') || !file.startsWith(normalize(root) + sep)) {
      response.writeHead(404).end();
      return;
    }
    let body;
    try {
      if (missing.has(name)) throw new Error('left out');
      body = name in pages ? Buffer.from(pages[name]) : await readFile(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    if (name in rewrite) body = Buffer.from(rewrite[name](body.toString('utf8')));
    const extension = name.slice(name.lastIndexOf('.'));
    const headers = { 'Content-Type': kTypes[extension] || 'application/octet-stream',
                      'Cache-Control': 'max-age=3600' };
    if (/\bgzip\b/.test(request.headers['accept-encoding'] || '')) {
      body = gzipSync(body, { level: 9 });
      headers['Content-Encoding'] = 'gzip';
    }
    headers['Content-Length'] = body.length;
    transferred += body.length;
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    transferred: () => transferred,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}
