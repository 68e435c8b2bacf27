// The processor's own undo and redo history of whole plug-in states, independent of the host's.

#include "DrumvaneVoveAudioProcessor.h"

namespace
{
    void pushLimited (std::vector<StateSnapshot>& stack, StateSnapshot snapshot)
    {
        stack.push_back (std::move (snapshot));

        if (stack.size() > DrumvaneVoveAudioProcessor::maxHistoryEntries)
            stack.erase (stack.begin(), stack.end() - (std::ptrdiff_t) DrumvaneVoveAudioProcessor::maxHistoryEntries);
    }

    /** Same object, or both valid with equal types, properties and children; two invalid trees
        are the same. */
    bool sameState (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        return a.isEquivalentTo (b);
    }
}

StateSnapshot DrumvaneVoveAudioProcessor::makeSnapshot()
{
    StateSnapshot snapshot;
    snapshot.state = getPresetState();

    if (presetManager != nullptr)
        snapshot.setSelection (presetManager->snapshotSelection());

    return snapshot;
}

void DrumvaneVoveAudioProcessor::markUndo()
{
    auto current = makeSnapshot();

    // Marking right after an undo or redo with nothing changed keeps the way forward; any
    // change since then starts a new branch.
    if (! redoStack.empty() && lastAppliedState.isValid() && ! sameState (lastAppliedState, current.state))
    {
        redoStack.clear();
        lastAppliedState = {};
    }

    if (! undoStack.empty() && sameState (undoStack.back().state, current.state))
    {
        undoStack.back().setSelection (current.getSelection());
        return;
    }

    pushLimited (undoStack, std::move (current));
}

bool DrumvaneVoveAudioProcessor::undo()
{
    return stepHistory (undoStack, redoStack);
}

bool DrumvaneVoveAudioProcessor::redo()
{
    return stepHistory (redoStack, undoStack);
}

bool DrumvaneVoveAudioProcessor::stepHistory (std::vector<StateSnapshot>& from, std::vector<StateSnapshot>& to)
{
    auto current = makeSnapshot();

    // Marks after which nothing changed would make the step do nothing visible.
    while (! from.empty() && sameState (from.back().state, current.state))
        from.pop_back();

    if (from.empty())
        return false;

    pushLimited (to, std::move (current));

    const auto target = std::move (from.back());
    from.pop_back();

    applyPresetState (target.state);

    if (presetManager != nullptr)
        presetManager->restoreHostSnapshot (target.getSelection());

    // Kept as installed, not as stored: the apply zeroes the kick trim and puts every value
    // into its parameter's range, and the next mark compares against what is really there.
    lastAppliedState = getPresetState();
    return true;
}

bool DrumvaneVoveAudioProcessor::canUndo()
{
    if (undoStack.size() >= 2)
        return true;

    return undoStack.size() == 1 && ! sameState (undoStack.front().state, getPresetState());
}
