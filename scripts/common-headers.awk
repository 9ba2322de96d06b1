# Finds, for the files of a build, headers worth precompiling once for many
# of them without letting any file see a name its own includes do not give it.
# Reads lines "<group>\t<source>" (a group: one folder's files with the same
# flags) and writes
#   H\t<key>\t<header> <header> ...   headers every file of the key includes
#   F\t<source>\t<key>\t<key>         the keys a file may start from, best first
# A file's first key is its group and its largest own include (the project
# header it includes directly that brings in the most others), shared by at
# least `min` files; its second the group alone. A key's headers are those
# that every file of the key reaches, directly or through other headers,
# listed in the order the key's first file reaches them, so each is a header
# every such file includes anyway. Only includes outside any #if count, and
# a header with an #if of its own is left out (what it declares may hang on a
# macro its includer sets first), though the headers it includes are not.
function exists(path,    line, r) {
    if (path in known) return known[path]
    r = (getline line < path) >= 0
    if (r) close(path)
    known[path] = r
    return r
}
function dirof(path) { sub(/\/[^\/]*$/, "", path); return path }
# The project headers that `file` includes outside #if blocks, in order.
function includes(file,    line, out, depth, comment, name, dir, path) {
    if (file in parsed) return parsed[file]
    out = ""; depth = 0; comment = 0; dir = dirof(file)
    while ((getline line < file) > 0) {
        if (comment) {
            if (line ~ /\*\//) { comment = 0; sub(/^.*\*\//, "", line) } else continue
        }
        if (line ~ /^[ \t]*#[ \t]*if/) { depth++; conditional[file] = 1 }
        else if (line ~ /^[ \t]*#[ \t]*endif/) depth--
        else if (depth == 0 && line ~ /^[ \t]*#[ \t]*include[ \t]*"/) {
            name = line; sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
            if (exists(dir "/" name)) path = dir "/" name
            else if (exists(root "/" name)) path = root "/" name
            else path = ""
            if (path != "") out = out " " path
        }
        gsub(/\/\*[^*]*\*+([^\/*][^*]*\*+)*\//, "", line)
        if (line ~ /\/\*/) comment = 1
    }
    close(file)
    parsed[file] = out
    return out
}
# Marks in seen[] every header `file` reaches; returns how many were new.
function visit(file, record,    list, n, i, added) {
    n = split(includes(file), list, " ")
    added = 0
    for (i = 1; i <= n; i++) {
        if (list[i] in seen) continue
        seen[list[i]] = 1
        added++
        if (record != "") order[record] = order[record] " " list[i]
        added += visit(list[i], record)
    }
    return added
}
function clear(    h) { for (h in seen) delete seen[h] }
function reach(key, record,    h) {
    if (!(key in count)) { keys[++nkeys] = key; record = key } else record = ""
    count[key]++
    clear()
    visit(source, record)
    for (h in seen) reached[key SUBSEP h]++
}
BEGIN { FS = "\t" }
{
    group = $1; source = $2
    n = split(includes(source), direct, " ")
    best = ""; bestsize = -1
    for (i = 1; i <= n; i++) {
        if (!(direct[i] in size)) { clear(); seen[direct[i]] = 1; size[direct[i]] = visit(direct[i], "") }
        if (size[direct[i]] > bestsize) { best = direct[i]; bestsize = size[direct[i]] }
    }
    sources[NR] = source; first[NR] = group "|" best; second[NR] = group
    reach(first[NR]); reach(group)
}
END {
    for (k = 1; k <= nkeys; k++) {
        key = keys[k]
        if (count[key] < min) continue
        n = split(order[key], list, " ")
        out = ""
        for (i = 1; i <= n; i++)
            if (reached[key SUBSEP list[i]] == count[key] && list[i] ~ /\.h$/ && !(list[i] in conditional))
                out = out " " list[i]
        if (out != "") { print "H\t" key "\t" substr(out, 2); usable[key] = 1 }
    }
    for (i = 1; i <= NR; i++)
        print "F\t" sources[i] "\t" (first[i] in usable ? first[i] : "") "\t" (second[i] in usable ? second[i] : "")
}
