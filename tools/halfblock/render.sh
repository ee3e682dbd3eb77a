#!/bin/sh
# Renders every screen with ansilove (9-pixel cells, padded to the full 80x25) into DIR,
# each also enlarged to 200 %: render.sh ART_DIR DIR
set -eu
art="$1"; out="$2"; mkdir -p "$out"
for f in "$art"/*.ans; do
  n=$(basename "$f" .ans)
  ansilove -q -f 80x25 -b 9 -o "$out/$n.png" "$f" >/dev/null
  /usr/bin/python3 - "$out/$n.png" <<'PY'
import sys
from PIL import Image
p = sys.argv[1]
im = Image.open(p).convert("RGB")
full = Image.new("RGB", (720, 400))
full.paste(im, (0, 0))
full.save(p)
full.resize((1440, 800), Image.NEAREST).save(p[:-4] + "@2x.png")
PY
done
