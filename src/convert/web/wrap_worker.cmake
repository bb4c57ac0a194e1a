# Wraps the worker's script in a function the page turns back into text for
# a blob URL: a page opened from file:// may start no worker from a file.
file(READ ${INPUT} script)
file(WRITE ${OUTPUT} "// The converter's worker, started by convert.js.\nfunction quorvaneConvertWorker() {\n${script}\n}\n")
