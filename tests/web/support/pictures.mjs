// Screenshots compared as a person sees them: what a reader can tell apart, not every last bit.
// A browser's update may move the anti-aliasing of a clipped rounded box by a level or two
// between two ways of drawing the same thing; a mark cut off a letter, or text not drawn at all,
// changes pixels by far more.

import zlib from "node:zlib";

/** The pixels of an 8-bit RGB or RGBA PNG (what Chromium's screenshots are): {width, height,
    channels, rows}, one Buffer a row, the filters undone. */
export function decodePng (png)
{
    let at = 8, width = 0, height = 0, colourType = 0;
    const data = [];

    while (at < png.length)
    {
        const length = png.readUInt32BE (at);
        const type = png.toString ("latin1", at + 4, at + 8);
        const body = png.subarray (at + 8, at + 8 + length);

        if (type === "IHDR")
        {
            width = body.readUInt32BE (0);
            height = body.readUInt32BE (4);
            colourType = body[9];

            if (body[8] !== 8 || (colourType !== 2 && colourType !== 6) || body[12] !== 0)
                throw new Error ("only 8-bit RGB or RGBA PNGs without interlacing are read here");
        }
        else if (type === "IDAT")
        {
            data.push (body);
        }

        at += 12 + length;
    }

    const channels = colourType === 6 ? 4 : 3;
    const stride = width * channels;
    const raw = zlib.inflateSync (Buffer.concat (data));
    const rows = [];
    let previous = Buffer.alloc (stride);

    for (let y = 0; y < height; ++y)
    {
        const filter = raw[y * (stride + 1)];
        const row = Buffer.from (raw.subarray (y * (stride + 1) + 1, (y + 1) * (stride + 1)));

        for (let x = 0; x < stride; ++x)
        {
            const left = x >= channels ? row[x - channels] : 0;
            const up = previous[x];
            const upLeft = x >= channels ? previous[x - channels] : 0;
            let add = 0;

            if (filter === 1) add = left;
            else if (filter === 2) add = up;
            else if (filter === 3) add = (left + up) >> 1;
            else if (filter === 4)
            {
                const p = left + up - upLeft, pa = Math.abs (p - left), pb = Math.abs (p - up), pc = Math.abs (p - upLeft);
                add = pa <= pb && pa <= pc ? left : (pb <= pc ? up : upLeft);
            }

            row[x] = (row[x] + add) & 255;
        }

        rows.push (row);
        previous = row;
    }

    return { width, height, channels, rows };
}

/** True when two screenshots of one size look the same: no pixel's colour differs by more than
    `tolerance` levels in any channel. */
export function lookTheSame (a, b, tolerance = 8)
{
    if (a.equals (b))
        return true;

    const x = decodePng (a), y = decodePng (b);

    if (x.width !== y.width || x.height !== y.height)
        return false;

    for (let row = 0; row < x.height; ++row)
        for (let px = 0; px < x.width; ++px)
            for (let c = 0; c < 3; ++c)
                if (Math.abs (x.rows[row][px * x.channels + c] - y.rows[row][px * y.channels + c]) > tolerance)
                    return false;

    return true;
}
