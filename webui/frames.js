// The page's one heartbeat: a single animation-frame loop shared by every animated view. It runs
// only while some view still needs frames, drops to half rate when only slow ambient motion is
// left, and sleeps completely when nothing moves, so an idle plug-in window does no style, layout
// or paint work at all.

/** Answer of a frame function that only has slow ambient motion left (half rate is enough). */
export const AMBIENT = "ruhig";

// Frames the loop keeps running after the last request, so smoothers that land exactly on their
// target finish and the loop does not flutter between sleeping and waking at thresholds.
const COAST_FRAMES = 8;
const MAX_STEP = 0.05;

const participants = [];
let running = false;
let lastStamp = 0;
let runningTime = 0;
let coast = 0;
let halfBeat = false;
let ambientOnly = false;

function tick (ts)
{
    if (ambientOnly)
    {
        halfBeat = ! halfBeat;
        if (halfBeat)
        {
            // The clock is left alone, so the next step covers both frames and motion keeps its speed.
            requestAnimationFrame (tick);
            return;
        }
    }

    const dt = lastStamp ? Math.min (MAX_STEP, (ts - lastStamp) / 1000) : 0;
    lastStamp = ts;
    runningTime += dt;

    let busy = false;
    let ambient = false;
    for (const fn of participants.slice())
    {
        let answer;
        try
        {
            answer = fn (dt, runningTime);
        }
        catch (e)
        {
            continue;   // one broken view never stops the others
        }
        if (answer === AMBIENT)
            ambient = true;
        else if (answer !== false)
            busy = true;
    }

    ambientOnly = ambient && ! busy;
    if (busy || ambient)
        coast = COAST_FRAMES;
    else if (coast > 0)
        coast -= 1;

    if (busy || ambient || coast > 0)
    {
        requestAnimationFrame (tick);
    }
    else
    {
        running = false;
        lastStamp = 0;
        ambientOnly = false;
    }
}

/** Wakes the loop (new data, a control moved); free when it is already awake. */
export function wake ()
{
    ambientOnly = false;
    coast = COAST_FRAMES;
    if (running)
        return;
    running = true;
    requestAnimationFrame (tick);
}

/** Adds a frame function, called with the time step and the running time in seconds; it answers
    true (needs full rate), AMBIENT (half rate is enough) or false (finished, may sleep). */
export function onFrame (fn)
{
    if (typeof fn !== "function")
        return;
    participants.push (fn);
    wake();
}

// A drag runs smoothly at once, without waiting for the next meter event.
for (const type of ["pointerdown", "pointermove", "wheel", "keydown"])
    window.addEventListener (type, wake, { capture: true, passive: true });
